// From the end of a spoken question played into the speakers' sink (the end of its sound, not of the
// file: the synthesiser adds silence) to its transcription request and to its line on screen: the whole
// delay, and the part spent in the client (the whole less the 1200 ms of silence the segmenter waits for
// and less the service's own time for the transcription and the line's post, as the page saw them).
// Then the CPU of torvel and its web process while listening to both sources for a minute, beside their
// CPU with the same screen open and not listening.
// Run: bench/listening/run.sh [questions]

import { spawn } from "node:child_process";
import { readFileSync, readdirSync } from "node:fs";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, it } from "vitest";
import { waitFor } from "../../tests/e2e/harness";
import { ListeningRig, sleep } from "../../tests/e2e/listeningRig";

const QUESTIONS = [
  "Why do you want to work for our company?",
  "What is your greatest strength?",
  "Why do you want to work for our company?",
];
const runs = Number(process.env.RUNS ?? QUESTIONS.length);
const SILENCE_MS = 1200;

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

function cpuTicks(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return Number(fields[11]) + Number(fields[12]); // utime + stime
}

/** CPU ticks of each of a process's threads, by thread id, with the thread's name. */
function threadTicks(pid: number): Map<string, { name: string; ticks: number }> {
  const threads = new Map<string, { name: string; ticks: number }>();
  for (const tid of readdirSync(`/proc/${pid}/task`)) {
    try {
      const stat = readFileSync(`/proc/${pid}/task/${tid}/stat`, "utf8");
      const name = stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")"));
      const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
      threads.set(tid, { name, ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // the thread ended meanwhile
    }
  }
  return threads;
}

function processesNamed(names: string[], display: string): number[] {
  return readdirSync("/proc")
    .filter((e) => /^\d+$/.test(e))
    .map(Number)
    .filter((pid) => {
      try {
        const comm = readFileSync(`/proc/${pid}/comm`, "utf8").trim();
        if (!names.includes(comm)) return false;
        return readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(`DISPLAY=${display}`);
      } catch {
        return false;
      }
    });
}

/** The silence at the end of a 16-bit mono WAV file, in ms: after its last 10 ms block above -40 dBFS. */
function trailingSilenceMs(file: string): number {
  const wav = readFileSync(file);
  const rate = wav.readUInt32LE(24);
  let data = 12;
  while (data < wav.length && wav.toString("latin1", data, data + 4) !== "data") data += 8 + wav.readUInt32LE(data + 4);
  const start = data + 8;
  const samples = Math.floor((wav.length - start) / 2);
  const block = Math.round(rate / 100);
  let lastLoud = 0;
  for (let b = 0; b + block <= samples; b += block) {
    let sum = 0;
    for (let i = b; i < b + block; i++) sum += (wav.readInt16LE(start + 2 * i) / 32768) ** 2;
    if (Math.sqrt(sum / block) > 0.01) lastLoud = b + block;
  }
  return ((samples - lastLoud) / rate) * 1000;
}

interface CpuUse {
  seconds: number;
  processes: { pid: number; name: string; cpu: number; threads: Map<string, number> }[];
}

/**
 * CPU of torvel and its web process, in % of one core, while `during` runs; per process and per thread
 * name.
 */
async function cpuWhile(label: string, during: () => Promise<void>): Promise<CpuUse> {
  const pids = processesNamed(["torvel", "WebKitWebProces"], rig.display.name); // comm is cut at 15 characters
  const startTicks = pids.map(cpuTicks);
  const startThreads = pids.map(threadTicks);
  // PERF_OUT=prefix records a profile of the two processes meanwhile (perf record), for
  // `perf report -i prefix.label`.
  const perf = process.env.PERF_OUT
    ? spawn("perf", ["record", "-F", "499", "-g", "-o", `${process.env.PERF_OUT}.${label}`, "-p", pids.join(",")], {
        stdio: "ignore",
      })
    : undefined;
  const started = Date.now();
  await during();
  if (perf) {
    const stopped = new Promise((done) => perf.once("exit", done));
    perf.kill("SIGINT");
    await stopped;
  }
  const seconds = (Date.now() - started) / 1000;
  const processes = pids.map((pid, i) => ({
    pid,
    name: readFileSync(`/proc/${pid}/comm`, "utf8").trim(),
    cpu: ((cpuTicks(pid) - startTicks[i]) / 100 / seconds) * 100,
    // A thread that started meanwhile counts from zero.
    threads: [...threadTicks(pid)].reduce((byName, [tid, thread]) => {
      const used = thread.ticks - (startThreads[i].get(tid)?.ticks ?? 0);
      byName.set(thread.name, (byName.get(thread.name) ?? 0) + (used / 100 / seconds) * 100);
      return byName;
    }, new Map<string, number>()),
  }));
  return { seconds, processes };
}

function printCpu(what: string, use: CpuUse): void {
  for (const p of use.processes) {
    console.log(`CPU over ${use.seconds.toFixed(0)} s ${what}, ${p.name} (${p.pid}): ${p.cpu.toFixed(1)} % of one core`);
    const busy = [...p.threads].filter(([, cpu]) => cpu >= 0.05).sort((a, b) => b[1] - a[1]);
    console.log(`  by thread: ${busy.map(([name, cpu]) => `${name} ${cpu.toFixed(2)} %`).join(", ")}`);
  }
}

let rig: ListeningRig;
beforeAll(async () => {
  rig = await ListeningRig.start();
}, 180_000);
afterAll(async () => {
  await rig?.stop();
});

it("delay and CPU of listening", async () => {
  const sessionId = await rig.newSession(false);
  // The screen's own cost, for comparison: the same session open for half a minute without listening.
  await rig.open(`/session/${sessionId}`);
  await rig.find("//button[normalize-space(.)='Start listening']");
  await sleep(10_000); // past the first render and the script's compilation
  const quiet = await cpuWhile("quiet", () => sleep(30_000));
  await rig.listenTo(sessionId);
  // The page's own view of the service's time: every transcription and line post, timed in the page.
  await rig.desktop.driver.executeScript(`
    window.__serviceTimes = [];
    const plain = window.fetch;
    window.fetch = async (...args) => {
      const started = performance.now();
      const sentAt = Date.now();
      try { return await plain(...args); }
      finally {
        const url = String(args[0] && args[0].url || args[0]);
        if (/transcribe|transcript/.test(url)) window.__serviceTimes.push({ url, ms: performance.now() - started, sentAt, end: Date.now() });
      }
    };`);

  const whole: number[] = [];
  const client: number[] = [];
  const beyondWindow: number[] = [];
  for (let i = 0; i < runs; i++) {
    const file = rig.speech(`bench-${i}`, QUESTIONS[i % QUESTIONS.length]);
    const before = (await rig.desktop.driver.findElements(By.css("li.tv-live-line"))).length;
    await rig.desktop.driver.executeScript("window.__serviceTimes = [];");
    await rig.play("speakers", file);
    const playedAt = Date.now();
    await waitFor(
      "the line on screen",
      async () => (await rig.desktop.driver.findElements(By.css("li.tv-live-line"))).length > before,
      60_000,
    );
    const shownAt = Date.now();
    const times = await rig.desktop.driver.executeScript<{ url: string; ms: number; sentAt: number }[]>("return window.__serviceTimes;");
    const service = times.reduce((sum, t) => sum + t.ms, 0);
    // The synthesiser ends its file with silence: the speech ends where the sound does, before the playback.
    const speechEnd = playedAt - trailingSilenceMs(file);
    whole.push(shownAt - speechEnd);
    client.push(shownAt - speechEnd - SILENCE_MS - service);
    const sent = times.find((t) => /transcribe/.test(t.url));
    if (sent) beyondWindow.push(sent.sentAt - speechEnd - SILENCE_MS);
    await sleep(1500);
  }

  // CPU while listening to both sources for a minute, with speech now and then on the call.
  const talk = rig.speech("bench-talk", QUESTIONS[0]);
  const listening = await cpuWhile("listening", async () => {
    const started = Date.now();
    while (Date.now() - started < 60_000) {
      await rig.play("speakers", talk);
      await sleep(8000);
    }
  });

  console.log(`questions: ${runs}`);
  console.log(`end of speech -> transcription request sent, beyond the ${SILENCE_MS} ms silence window: median ${median(beyondWindow).toFixed(0)} ms (all: ${beyondWindow.map((v) => v.toFixed(0)).join(", ")})`);
  console.log(`end of question -> line on screen: median ${median(whole).toFixed(0)} ms (all: ${whole.map((v) => v.toFixed(0)).join(", ")})`);
  console.log(`  of which in the client (less ${SILENCE_MS} ms of silence and the service's time): median ${median(client).toFixed(0)} ms (all: ${client.map((v) => v.toFixed(0)).join(", ")})`);
  printCpu("on the live screen, not listening", quiet);
  printCpu("listening", listening);
}, 600_000);
