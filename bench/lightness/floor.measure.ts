// torvel against the floor of its stack: the same content in a minimal GTK + WebKitGTK program of ours
// (bench/floor: plain HTML written from the same session, a few lines of script that follow the session's
// event stream). Both run in turns on the same display, sound server and torvel-service, alternating which
// goes first, so the machine's load falls on both alike; every figure is printed as torvel ÷ floor.
// - start → first contentful paint (each program with a fresh data directory);
// - PSS and USS of all the program's processes on the dashboard with the interview on it;
// - the same in the live session of 2000 lines and 300 answers with the answers window open;
// - the web process's main-thread CPU per 2 s with nothing new to draw (the service sends a keep-alive on
//   the session's stream every 2 s here, and the clock ticks) and with a new line every 2 s;
// - CPU of all the program's processes while listening to the microphone and the call in a quiet room.
//   The floor records the same two sources in the same format and hands their levels to the page; it has
//   no echo canceller, segmenter or sound chunks for the page, which torvel's listening has.
// With TORVEL_BEFORE_BIN (an earlier torvel, which carries its page), that one takes its turns as well, for
// a before/after in the same conditions.
// Run: bench/lightness/run.sh floor   (STARTS=10 PAIRS=3 LINES=2000 ANSWERS=300)

import { mkdtempSync, readFileSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, it } from "vitest";
import { Desktop, buildDir, tempDir, waitFor } from "../../tests/e2e/harness";
import { ListeningRig, SESSIONS, sleep } from "../../tests/e2e/listeningRig";
import { writeFloorPages } from "../floor/pages";
import { writeLongInterview } from "./longInterview";
import { pssParts } from "./pssParts";

const LINES = Number(process.env.LINES ?? 2000);
const ANSWERS = Number(process.env.ANSWERS ?? 300);
const STARTS = Number(process.env.STARTS ?? 10);
const PAIRS = Number(process.env.PAIRS ?? 3);
const INTERVAL_MS = 2000;
const INTERVALS = Number(process.env.INTERVALS ?? 15);
const LISTEN_S = Number(process.env.LISTEN_S ?? 40);
const floorBin = process.env.FLOOR_BIN ?? join(buildDir, "torvel_floor_bench");
// A keep-alive on every session stream every 2 s: the stream event with nothing new to draw.
process.env.TORVEL_STREAM_HEARTBEAT = String(INTERVAL_MS / 1000);

type Program = "torvel" | "before" | "floor";
const beforeBin = process.env.TORVEL_BEFORE_BIN;
const PROGRAMS: Program[] = beforeBin ? ["torvel", "before", "floor"] : ["torvel", "floor"];
const isTorvel = (program: Program) => program !== "floor";

const clockTicks = 100;
const bootEpochMs = Date.now() - Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]) * 1000;

function stat(pid: number, tid?: number): string[] {
  const text = readFileSync(tid === undefined ? `/proc/${pid}/stat` : `/proc/${pid}/task/${tid}/stat`, "utf8");
  return text.slice(text.lastIndexOf(")") + 2).split(" ");
}
const cpuMs = (pid: number, tid?: number) => {
  try {
    const f = stat(pid, tid);
    return (Number(f[11]) + Number(f[12])) * (1000 / clockTicks);
  } catch {
    return 0;
  }
};
const comm = (pid: number) => readFileSync(`/proc/${pid}/comm`, "utf8").trim();

/** The program's processes (itself and the WebKit processes it started), not the driver. */
function processes(desktop: Desktop): { pid: number; comm: string }[] {
  return desktop
    .processIds()
    .map(Number)
    .flatMap((pid) => {
      try {
        const name = comm(pid);
        return name === "WebKitWebDriver" ? [] : [{ pid, comm: name }];
      } catch {
        return [];
      }
    });
}

/** PSS and USS in MiB summed over the processes. */
function memory(pids: number[]): { pss: number; uss: number } {
  let pss = 0;
  let uss = 0;
  for (const pid of pids) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8");
      const kb = (field: string) => Number(rollup.match(new RegExp(`^${field}:\\s+(\\d+) kB$`, "m"))?.[1] ?? 0);
      pss += kb("Pss");
      uss += kb("Private_Clean") + kb("Private_Dirty");
    } catch {
      // gone
    }
  }
  return { pss: pss / 1024, uss: uss / 1024 };
}

const median = (values: number[]) => {
  const s = [...values].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
};

let rig: ListeningRig;
let sessionId: string;
const pagesDirs: string[] = [];
// Each program's web data, kept from run to run as a user's is: torvel's holds the sign-in, so it opens
// on the dashboard as it does for a returning user, with no reload of the page.
const dataHomes: Record<Program, string> = { torvel: "", before: "", floor: "" };

beforeAll(async () => {
  rig = await ListeningRig.start();
  // The rig's own program is not measured; only one program runs at a time.
  await rig.desktop.quit();
  for (const program of PROGRAMS) {
    dataHomes[program] = tempDir(`${program}-home`);
    if (!isTorvel(program)) continue;
    const first = await Desktop.start({ display: rig.display, env: rig.pulse.env, dataHome: dataHomes[program], binary: binaryOf(program) });
    await rig.signIn(first);
    await first.quit();
  }
}, 180_000);
afterAll(async () => {
  await rig?.stop();
  for (const dir of [...pagesDirs, ...Object.values(dataHomes)]) if (dir) rmSync(dir, { recursive: true, force: true });
});

function binaryOf(program: Program): string | undefined {
  return program === "before" ? beforeBin : program === "floor" ? floorBin : undefined;
}

async function startProgram(program: Program): Promise<{ desktop: Desktop; pages?: string }> {
  if (isTorvel(program)) {
    const desktop = await Desktop.start({ display: rig.display, env: rig.pulse.env, dataHome: dataHomes[program], binary: binaryOf(program) });
    await waitFor("the dashboard", () => desktop.driver.executeScript<boolean>(
      "return location.pathname === '/dashboard' && document.querySelector('.tv-nav-item') !== null"), 30_000);
    return { desktop };
  }
  // The floor's pages, written afresh from the session as the service gives it now.
  const pages = mkdtempSync(join(tmpdir(), "torvel-floor-pages-"));
  pagesDirs.push(pages);
  const detail = await rig.call("GET", `${SESSIONS}/${sessionId}`);
  const sessions = (await rig.call<{ sessions: Record<string, any>[] }>("GET", SESSIONS)).sessions;
  writeFloorPages(pages, { api: rig.api, token: rig.accessToken, email: "ines@example.com", sessions, detail });
  const desktop = await Desktop.start({
    display: rig.display,
    env: rig.pulse.env,
    dataHome: dataHomes.floor,
    binary: floorBin,
    args: ["--pages", pages],
    ready: "return document.readyState === 'complete' && location.pathname === '/dashboard.html'",
  });
  return { desktop, pages };
}

/** Start of the program's own process → its first contentful paint. */
async function firstPaint(desktop: Desktop, program: Program): Promise<number> {
  const fcp = await waitFor("first contentful paint", () =>
    desktop.driver.executeScript<number | null>(
      `const e = performance.getEntriesByName("first-contentful-paint")[0];
       return e ? performance.timeOrigin + e.startTime : null;`,
    ),
  );
  const own = processes(desktop).find((p) => (isTorvel(program) ? p.comm === "torvel" : p.comm.startsWith("torvel_floor")));
  if (!own) throw new Error(`the ${program} process was not found`);
  return fcp - (bootEpochMs + (Number(stat(own.pid)[19]) / clockTicks) * 1000);
}

interface RunFigures {
  dashboard: { pss: number; uss: number };
  live: { pss: number; uss: number };
  quietMain: number;
  lineMain: number;
  quietWhole: number;
  lineWhole: number;
  listening: number;
  listeningBy: string;
}

async function measureRun(program: Program, round: number): Promise<RunFigures> {
  const { desktop } = await startProgram(program);
  try {
    const driver = desktop.driver;
    await sleep(10_000);
    const dashboard = memory(processes(desktop).map((p) => p.pid));
    if (round === 0) for (const p of processes(desktop)) console.log(`${program} on the dashboard, largest parts of ${p.comm} (PSS MiB): ${pssParts(p.pid, 10)}`);

    // The live session. torvel's page goes there as its own links do, without loading the document again
    // (a reload would leave the dashboard's page in WebKit's back-forward cache, which a user never has).
    if (isTorvel(program)) {
      await driver.executeScript(`history.pushState(null, "", arguments[0]); dispatchEvent(new PopStateEvent("popstate"));`, `/session/${sessionId}`);
    } else {
      await driver.executeScript(`location.href = "/live.html";`);
    }
    const lineSelector = isTorvel(program) ? "li.tv-live-line" : "#lines li";
    await waitFor("the conversation", () => driver.executeScript<boolean>(`return document.querySelectorAll(arguments[0]).length > 0`, lineSelector), 60_000);
    await sleep(6000);
    const web = processes(desktop).filter((p) => p.comm === "WebKitWebProces");
    const main = () => web.reduce((sum, p) => sum + cpuMs(p.pid, p.pid), 0);
    const whole = () => web.reduce((sum, p) => sum + cpuMs(p.pid), 0);
    let [m0, w0, t0] = [main(), whole(), Date.now()];
    await sleep(INTERVALS * INTERVAL_MS);
    let per = (Date.now() - t0) / INTERVAL_MS;
    const quietMain = (main() - m0) / per;
    const quietWhole = (whole() - w0) / per;
    const shownBefore = await driver.executeScript<number>(`return document.querySelectorAll(arguments[0]).length`, lineSelector);
    [m0, w0, t0] = [main(), whole(), Date.now()];
    for (let i = 0; i < INTERVALS; i++) {
      const next = Date.now() + INTERVAL_MS;
      await rig.call("POST", `${SESSIONS}/${sessionId}/transcript`, { speaker: "interviewer", text: `And one more thing, ${program} round ${round} number ${i}?`, answer: "auto" });
      await sleep(Math.max(0, next - Date.now()));
    }
    per = (Date.now() - t0) / INTERVAL_MS;
    const lineMain = (main() - m0) / per;
    const lineWhole = (whole() - w0) / per;
    // Every new line reached the screen: otherwise the figure would measure less than the work.
    await waitFor("the new lines on screen", async () =>
      (await driver.executeScript<number>(`return document.querySelectorAll(arguments[0]).length`, lineSelector)) >= shownBefore + INTERVALS, 10_000);

    // The answers window beside it.
    if (isTorvel(program)) {
      const opened = await desktop.invoke("open_panel", { sessionId });
      if (!("ok" in opened)) throw new Error(`open_panel: ${JSON.stringify(opened)}`);
    } else {
      await driver.executeScript(`webkit.messageHandlers.floor.postMessage("panel");`);
    }
    await waitFor("the answers window", async () => (await driver.getAllWindowHandles()).length > 1 || !isTorvel(program), 30_000);
    await sleep(10_000);
    const live = memory(processes(desktop).map((p) => p.pid));
    if (round === 0) for (const p of processes(desktop)) console.log(`${program} live with the answers window, largest parts of ${p.comm} (PSS MiB): ${pssParts(p.pid, 10)}`);

    // Listening to both sources, in a quiet room.
    const buttons = await driver.findElements({ xpath: "//button[normalize-space(.)='Start listening']" } as any);
    if (buttons.length === 0) throw new Error("no Start listening button");
    await sleep(1500);
    // The floor's answers window opens where the window manager puts it, over the button: a click in
    // the page does the same.
    if (isTorvel(program)) await buttons[0].click();
    else await driver.executeScript("document.getElementById('listen').click()");
    if (isTorvel(program)) await waitFor("listening", async () => (await driver.findElements({ xpath: "//button[normalize-space(.)='Stop listening']" } as any)).length > 0);
    await sleep(5000);
    const procs = processes(desktop);
    const before = procs.map((p) => cpuMs(p.pid));
    const from = Date.now();
    await sleep(LISTEN_S * 1000);
    const seconds = (Date.now() - from) / 1000;
    const each = procs.map((p, i) => ({ comm: p.comm, percent: (cpuMs(p.pid) - before[i]) / 10 / seconds }));
    const listening = each.reduce((sum, p) => sum + p.percent, 0);
    const listeningBy = each.map((p) => `${p.comm} ${p.percent.toFixed(2)}`).join(", ");
    return { dashboard, live, quietMain, lineMain, quietWhole, lineWhole, listening, listeningBy };
  } finally {
    await desktop.quit();
  }
}

function ratioLine(label: string, unit: string, torvel: number[], floor: number[], digits = 1): string {
  const pairs = torvel.map((t, i) => t / floor[i]);
  return `${label}: torvel ${median(torvel).toFixed(digits)} ${unit} (${torvel.map((v) => v.toFixed(digits)).join(", ")}), floor ${median(floor).toFixed(digits)} ${unit} (${floor.map((v) => v.toFixed(digits)).join(", ")}); torvel ÷ floor ${(median(torvel) / median(floor)).toFixed(2)} (pairs ${Math.min(...pairs).toFixed(2)}–${Math.max(...pairs).toFixed(2)})`;
}

it("torvel against the floor", async () => {
  const load = () => readFileSync("/proc/loadavg", "utf8").split(" ").slice(0, 3).join(" ");
  const out: string[] = [`load average at the start: ${load()}`];
  // The interview: LINES lines and ANSWERS answers, written through the service's own API.
  sessionId = await writeLongInterview(rig, LINES, ANSWERS);

  // Start → first paint, alternating which program goes first.
  // Each program goes first in turn.
  const orderOf = (i: number) => PROGRAMS.map((_, k) => PROGRAMS[(i + k) % PROGRAMS.length]);
  const paint: Record<Program, number[]> = { torvel: [], before: [], floor: [] };
  for (let i = 0; i < STARTS; i++) {
    const order = orderOf(i);
    for (const program of order) {
      const { desktop } = await startProgram(program);
      try {
        paint[program].push(await firstPaint(desktop, program));
        await sleep(1000); // the page's start settles before the program is closed
      } finally {
        await desktop.quit();
      }
    }
  }
  const ratios = (label: string, unit: string, of: Record<Program, number[]>, digits = 1) => {
    out.push(ratioLine(label, unit, of.torvel, of.floor, digits));
    if (beforeBin) out.push(ratioLine(`  before: ${label}`, unit, of.before, of.floor, digits));
  };
  ratios(`start → first contentful paint, ${STARTS} each`, "ms", paint, 0);

  const runs: Record<Program, RunFigures[]> = { torvel: [], before: [], floor: [] };
  for (let i = 0; i < PAIRS; i++) {
    const order = orderOf(i);
    for (const program of order) {
      runs[program].push(await measureRun(program, i));
      console.log(`${program} run ${i + 1} done (load ${load()}): listening by process ${runs[program].at(-1)!.listeningBy}`);
    }
  }
  const row = (label: string, unit: string, f: (r: RunFigures) => number, digits = 1) =>
    ratios(label, unit, { torvel: runs.torvel.map(f), before: runs.before.map(f), floor: runs.floor.map(f) }, digits);
  row("PSS on the dashboard", "MiB", (r) => r.dashboard.pss);
  row("USS on the dashboard", "MiB", (r) => r.dashboard.uss);
  row(`PSS, live session (${LINES} lines, ${ANSWERS} answers) + answers window`, "MiB", (r) => r.live.pss);
  row("USS, live session + answers window", "MiB", (r) => r.live.uss);
  row(`web process main thread per ${INTERVAL_MS / 1000} s, nothing new (a keep-alive, the clock)`, "ms", (r) => r.quietMain);
  row(`web process main thread per ${INTERVAL_MS / 1000} s with a new line`, "ms", (r) => r.lineMain);
  row("whole web process per 2 s, nothing new", "ms", (r) => r.quietWhole);
  row("whole web process per 2 s, a new line", "ms", (r) => r.lineWhole);
  row(`CPU listening in a quiet room, all processes, ${LISTEN_S} s`, "% of a core", (r) => r.listening, 2);
  out.push(`load average at the end: ${load()}; runs: ${STARTS} starts and ${PAIRS} measured runs of each program (${PROGRAMS.join(", ")}), in turns`);
  for (const line of out) console.log(line);
}, 7200_000);
