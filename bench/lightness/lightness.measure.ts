// How light the desktop program is beside a call, on the real program under Xvfb with a private
// PulseAudio and a real torvel-service:
// - CPU of torvel and its WebKit processes over a minute with an open interview on the dashboard;
// - CPU of the web process's main thread per 2 s poll of an interview of 2000 lines and 300 answers, with
//   nothing new and with a new line before every poll (parsing, merging, layout and painting included);
// - PSS (shared pages counted once) of torvel and its WebKit processes on the dashboard, and in the live
//   session with the answers panel open.
// Read PSS with no other WebKit program running: shared library pages otherwise make it look smaller.
// Run: bench/lightness/run.sh

import { readFileSync, readdirSync } from "node:fs";
import { afterAll, beforeAll, it } from "vitest";
import { waitFor } from "../../tests/e2e/harness";
import { ListeningRig, SESSIONS, sleep } from "../../tests/e2e/listeningRig";
import { writeLongInterview } from "./longInterview";
import { pssParts } from "./pssParts";

const LINES = Number(process.env.LINES ?? 2000);
const ANSWERS = Number(process.env.ANSWERS ?? 300);
const POLL_MS = 2000;

interface Proc {
  pid: number;
  comm: string;
}

function ours(display: string): Proc[] {
  const found: Proc[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const comm = readFileSync(`/proc/${entry}/comm`, "utf8").trim();
      // WebKitWebDriver drives the program but is not part of it.
      if (comm !== "torvel" && !(comm.startsWith("WebKit") && comm !== "WebKitWebDriver")) continue;
      if (!readFileSync(`/proc/${entry}/environ`, "utf8").split("\0").includes(`DISPLAY=${display}`)) continue;
      found.push({ pid: Number(entry), comm });
    } catch {
      // gone, or not ours
    }
  }
  return found;
}

/** utime + stime in ms of a process, or of one of its threads. */
function cpuMs(pid: number, tid?: number): number {
  const stat = readFileSync(tid === undefined ? `/proc/${pid}/stat` : `/proc/${pid}/task/${tid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return (Number(fields[11]) + Number(fields[12])) * 10; // USER_HZ 100
}

function pssMiB(pid: number): number {
  try {
    const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB$/m);
    return rollup ? Number(rollup[1]) / 1024 : 0;
  } catch {
    return 0;
  }
}

const total = (procs: Proc[]) => procs.reduce((sum, p) => sum + pssMiB(p.pid), 0);
const webProcesses = (procs: Proc[]) => procs.filter((p) => p.comm === "WebKitWebProces");

let rig: ListeningRig;
beforeAll(async () => {
  rig = await ListeningRig.start();
}, 180_000);
afterAll(async () => {
  await rig?.stop();
});

it("CPU and memory of the program", async () => {
  const out: string[] = [];
  // An interview of LINES lines and ANSWERS answers, written through the service's own API.
  const sessionId = await writeLongInterview(rig, LINES, ANSWERS);

  // The dashboard with this interview open on it.
  await rig.open("/dashboard");
  await sleep(10_000);
  let procs = ours(rig.display.name);
  const dashboardPss = total(procs);
  const idleStart = procs.map((p) => cpuMs(p.pid));
  const idleFrom = Date.now();
  await sleep(60_000);
  const idleSeconds = (Date.now() - idleFrom) / 1000;
  const idleCpu = procs.map((p, i) => ({ ...p, percent: ((cpuMs(p.pid) - idleStart[i]) / 10 / idleSeconds) }));
  out.push(`dashboard with an open interview, idle ${idleSeconds.toFixed(0)} s: CPU ${idleCpu.reduce((s, p) => s + p.percent, 0).toFixed(2)} % of a core (${idleCpu.map((p) => `${p.comm} ${p.percent.toFixed(2)}`).join(", ")})`);
  out.push(`PSS on the dashboard: ${dashboardPss.toFixed(0)} MiB (${procs.map((p) => `${p.comm} ${pssMiB(p.pid).toFixed(0)}`).join(", ")})`);
  for (const p of procs) out.push(`  largest parts of ${p.comm}: ${pssParts(p.pid)}`);

  // The live session of the long interview: main-thread CPU per poll.
  await rig.open(`/session/${sessionId}`);
  await rig.find("//li[contains(@class,'tv-live-line')]", 60_000);
  await sleep(6000);
  procs = ours(rig.display.name);
  const web = webProcesses(procs);
  const mainThreads = () => web.reduce((sum, p) => sum + cpuMs(p.pid, p.pid), 0);
  // The whole web process beside it: work WebKit moves off the main thread still counts somewhere.
  const wholeProcesses = () => web.reduce((sum, p) => sum + cpuMs(p.pid), 0);
  const polls = 30;
  let before = mainThreads();
  let beforeWhole = wholeProcesses();
  let from = Date.now();
  await sleep(polls * POLL_MS);
  const quietPerPoll = (mainThreads() - before) / ((Date.now() - from) / POLL_MS);
  const quietWhole = (wholeProcesses() - beforeWhole) / ((Date.now() - from) / POLL_MS);
  before = mainThreads();
  beforeWhole = wholeProcesses();
  from = Date.now();
  for (let i = 0; i < polls; i++) {
    const next = Date.now() + POLL_MS;
    await rig.call("POST", `${SESSIONS}/${sessionId}/transcript`, { speaker: "interviewer", text: `And one more thing, number ${i}?`, answer: "auto" });
    await sleep(Math.max(0, next - Date.now()));
  }
  const newLinePerPoll = (mainThreads() - before) / ((Date.now() - from) / POLL_MS);
  const newLineWhole = (wholeProcesses() - beforeWhole) / ((Date.now() - from) / POLL_MS);
  out.push(`main-thread CPU of the web process per ${POLL_MS / 1000} s poll at ${LINES} lines / ${ANSWERS} answers: ${quietPerPoll.toFixed(1)} ms with nothing new, ${newLinePerPoll.toFixed(1)} ms with a new line every poll (whole web process: ${quietWhole.toFixed(1)} ms, ${newLineWhole.toFixed(1)} ms)`);

  // The answers panel beside it.
  const opened = await rig.desktop.invoke("open_panel", { sessionId });
  if (!("ok" in opened)) throw new Error(`open_panel: ${JSON.stringify(opened)}`);
  await waitFor("the panel's page", async () => (await rig.desktop.driver.getAllWindowHandles()).length > 1, 30_000);
  await sleep(10_000);
  procs = ours(rig.display.name);
  out.push(`PSS in the live session with the answers panel open: ${total(procs).toFixed(0)} MiB (${procs.map((p) => `${p.comm} ${pssMiB(p.pid).toFixed(0)}`).join(", ")}); web processes: ${webProcesses(procs).length}`);
  for (const line of out) console.log(line);
}, 1800_000);
