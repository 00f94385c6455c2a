// Memory over time while listening, to tell growth that is content (more lines and answers to hold and
// show) from a leak. The desktop program listens to both sources of a private PulseAudio server for the
// whole soak. In the first half the call asks a new question every 20 s (lines and answers grow); in the
// second half it is silent, so nothing new arrives while the page keeps polling, metering and segmenting.
// Memory is USS (the pages only the process holds: what a leak grows) and PSS (shared pages divided
// among their users: it moves whenever another WebKit program starts or stops on the machine) of the web
// process and of the whole program (torvel and its WebKit helpers), sampled every 30 s; each half's growth is the least-squares slope, in MB per hour, over
// the half less its first two minutes (caches and code warming up).
// Run: bench/soak/run.sh [minutes]

import { readFileSync, readdirSync } from "node:fs";
import { afterAll, beforeAll, it } from "vitest";
import { ListeningRig, SESSIONS, sleep } from "../../tests/e2e/listeningRig";

const minutes = Number(process.env.SOAK_MINUTES ?? 60);
const SAMPLE_MS = 30_000;
const QUESTION_EVERY_MS = 20_000;
const SETTLE_MS = 120_000;
const QUESTIONS = [
  "Why do you want to work for our company?",
  "What is your greatest strength?",
  "Tell me about a project you are proud of.",
  "How do you handle a disagreement with a colleague?",
  "Where do you see yourself in five years?",
  "Describe a time you missed a deadline.",
  "What do you know about our products?",
  "How do you keep your skills up to date?",
];

interface Sample {
  at: number; // ms since the soak began
  phase: "content" | "silent";
  webMiB: number;
  programMiB: number;
  webUssMiB: number;
  programUssMiB: number;
  lines: number;
  answers: number;
  detailKiB: number;
}

/** PSS, and USS (the pages only this process holds) in MiB. */
function memoryMiB(pid: number): { pss: number; uss: number } {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
    const field = (name: string) => Number(rollup.match(new RegExp(`^${name}:\\s+(\\d+) kB$`, "m"))?.[1] ?? 0) / 1024;
    return { pss: field("Pss"), uss: field("Private_Clean") + field("Private_Dirty") };
  } catch {
    return { pss: 0, uss: 0 };
  }
}

function processesOn(display: string): { pid: number; comm: string }[] {
  const found: { pid: number; comm: string }[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const comm = readFileSync(`/proc/${entry}/comm`, "utf8").trim();
      // comm is cut at 15 characters; WebKitWebDriver drives the program but is not part of it.
      if (comm !== "torvel" && !(comm.startsWith("WebKit") && comm !== "WebKitWebDriver")) continue;
      if (!readFileSync(`/proc/${entry}/environ`, "utf8").split("\0").includes(`DISPLAY=${display}`)) continue;
      found.push({ pid: Number(entry), comm });
    } catch {
      // gone, or not ours
    }
  }
  return found;
}

/** Least-squares slope of y over x (x in hours): MB per hour. */
function slopePerHour(points: { hours: number; value: number }[]): number {
  const n = points.length;
  if (n < 2) return NaN;
  const mx = points.reduce((s, p) => s + p.hours, 0) / n;
  const my = points.reduce((s, p) => s + p.value, 0) / n;
  const num = points.reduce((s, p) => s + (p.hours - mx) * (p.value - my), 0);
  const den = points.reduce((s, p) => s + (p.hours - mx) ** 2, 0);
  return den === 0 ? NaN : num / den;
}

let rig: ListeningRig;
beforeAll(async () => {
  rig = await ListeningRig.start();
}, 180_000);
afterAll(async () => {
  await rig?.stop();
});

it(`memory over ${minutes} minutes of listening`, async () => {
  const sessionId = await rig.newSession(true);
  await rig.listenTo(sessionId);
  const files = QUESTIONS.map((text, i) => rig.speech(`soak-${i}`, text));

  const samples: Sample[] = [];
  const began = Date.now();
  const half = (minutes * 60_000) / 2;
  let asked = 0;
  let nextQuestion = began;
  let nextSample = began;

  const sample = async (phase: Sample["phase"]) => {
    const processes = processesOn(rig.display.name);
    const web = processes.filter((p) => p.comm === "WebKitWebProces");
    const detail = await fetch(`${rig.api}${SESSIONS}/${sessionId}`, {
      headers: { Authorization: `Bearer ${await accessToken()}` },
    }).then((r) => r.text());
    const parsed = JSON.parse(detail) as { session?: { can_extend?: boolean }; transcripts?: unknown[]; answers?: unknown[] };
    // The session must outlast the soak: extended in its last minutes, as a user would.
    if (parsed.session?.can_extend) {
      await fetch(`${rig.api}${SESSIONS}/${sessionId}/extend`, {
        method: "POST",
        headers: { Authorization: `Bearer ${await accessToken()}`, "Content-Type": "application/json" },
        body: JSON.stringify({ client: "desktop" }),
      });
    }
    samples.push({
      at: Date.now() - began,
      phase,
      webMiB: web.reduce((s, p) => s + memoryMiB(p.pid).pss, 0),
      programMiB: processes.reduce((s, p) => s + memoryMiB(p.pid).pss, 0),
      webUssMiB: web.reduce((s, p) => s + memoryMiB(p.pid).uss, 0),
      programUssMiB: processes.reduce((s, p) => s + memoryMiB(p.pid).uss, 0),
      lines: parsed.transcripts?.length ?? 0,
      answers: parsed.answers?.length ?? 0,
      detailKiB: Buffer.byteLength(detail) / 1024,
    });
    const s = samples[samples.length - 1];
    console.log(
      `${(s.at / 60000).toFixed(1).padStart(5)} min  ${phase.padEnd(7)}  web USS ${s.webUssMiB.toFixed(1)} PSS ${s.webMiB.toFixed(1)} MiB  ` +
        `program USS ${s.programUssMiB.toFixed(1)} PSS ${s.programMiB.toFixed(1)} MiB  ` +
        `lines ${s.lines}  answers ${s.answers}  session ${s.detailKiB.toFixed(0)} KiB`,
    );
  };

  // The rig's token lasts 15 minutes; the service's own refresh keeps the page going, the soak signs in again.
  let token = "";
  let tokenAt = 0;
  async function accessToken(): Promise<string> {
    if (Date.now() - tokenAt < 10 * 60_000) return token;
    const login = await fetch(`${rig.api}/api/v1/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: "ines@example.com", password: "grace-hopper-1906" }),
    });
    token = ((await login.json()) as { tokens: { access_token: string } }).tokens.access_token;
    tokenAt = Date.now();
    return token;
  }

  while (Date.now() - began < minutes * 60_000) {
    const phase: Sample["phase"] = Date.now() - began < half ? "content" : "silent";
    if (Date.now() >= nextSample) {
      await sample(phase);
      nextSample += SAMPLE_MS;
    }
    if (phase === "content" && Date.now() >= nextQuestion) {
      await rig.play("speakers", files[asked % files.length]);
      asked++;
      nextQuestion += QUESTION_EVERY_MS;
    }
    await sleep(500);
  }
  await sample("silent");

  const report = (phase: Sample["phase"], pick: (s: Sample) => number) => {
    const inPhase = samples.filter((s) => s.phase === phase);
    const start = inPhase[0]?.at ?? 0;
    const settled = inPhase.filter((s) => s.at - start >= SETTLE_MS);
    return slopePerHour(settled.map((s) => ({ hours: s.at / 3_600_000, value: pick(s) })));
  };
  const first = samples[0];
  const last = samples[samples.length - 1];
  const endOfContent = samples.filter((s) => s.phase === "content").at(-1)!;
  console.log(`soak: ${minutes} min, ${asked} questions asked, ${last.lines} lines and ${last.answers} answers at the end`);
  console.log(`web process USS: ${first.webUssMiB.toFixed(1)} -> ${last.webUssMiB.toFixed(1)} MiB; program USS: ${first.programUssMiB.toFixed(1)} -> ${last.programUssMiB.toFixed(1)} MiB`);
  for (const phase of ["content", "silent"] as const) {
    console.log(
      `${phase === "content" ? "with new content   " : "without new content"}: web process USS ${report(phase, (s) => s.webUssMiB).toFixed(1)} MB/h ` +
        `(PSS ${report(phase, (s) => s.webMiB).toFixed(1)}), program USS ${report(phase, (s) => s.programUssMiB).toFixed(1)} MB/h ` +
        `(PSS ${report(phase, (s) => s.programMiB).toFixed(1)})`,
    );
  }
  const contentLines = endOfContent.lines - first.lines;
  if (contentLines > 0) {
    console.log(
      `web process USS growth per line over the content half: ${(((endOfContent.webUssMiB - first.webUssMiB) * 1024) / contentLines).toFixed(0)} KiB ` +
        `(the session's JSON grew ${((endOfContent.detailKiB - first.detailKiB) / contentLines).toFixed(1)} KiB per line)`,
    );
  }
}, (minutes + 15) * 60_000);
