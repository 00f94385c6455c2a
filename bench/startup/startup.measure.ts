// Time from the start of the torvel process to the page's first contentful paint, and the resident memory
// (PSS, so shared pages are not counted twice) of torvel plus its WebKit helper processes with the page
// shown. Median of several runs. Run: bench/startup/run.sh [runs]

import { readFileSync, readdirSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, it } from "vitest";
import { Desktop, Display, waitFor } from "../../tests/e2e/harness";

const runs = Number(process.env.RUNS ?? 7);
const clockTicks = 100; // USER_HZ on Linux
// When the machine booted, on the wall clock. /proc/stat's btime is cut to whole seconds, which would
// shift every figure by up to a second; the uptime has the resolution of the processes' start times.
const bootEpochMs = (() => {
  const uptimeSeconds = Number(readFileSync("/proc/uptime", "utf8").split(" ")[0]);
  return Date.now() - uptimeSeconds * 1000;
})();

function children(pid: number): number[] {
  const out: number[] = [];
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      const ppid = Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]);
      if (ppid === pid) out.push(Number(entry));
    } catch {
      /* gone */
    }
  }
  return out;
}

function comm(pid: number): string {
  return readFileSync(`/proc/${pid}/comm`, "utf8").trim();
}

function startEpochMs(pid: number): number {
  const stat = readFileSync(`/proc/${pid}/stat`, "utf8");
  const fields = stat.slice(stat.lastIndexOf(")") + 2).split(" ");
  return bootEpochMs + (Number(fields[19]) / clockTicks) * 1000;
}

function pssKiB(pid: number): number {
  const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, "utf8").match(/^Pss:\s+(\d+) kB$/m);
  return rollup ? Number(rollup[1]) : 0;
}

function median(values: number[]): number {
  const s = [...values].sort((a, b) => a - b);
  return s[Math.floor(s.length / 2)];
}

let display: Display;
beforeAll(async () => {
  display = await Display.start();
});
afterAll(async () => {
  await display.stop();
});

it("startup and memory", async () => {
  const paint: number[] = [];
  const memory: number[] = [];
  for (let i = 0; i < runs; i++) {
    const desktop = await Desktop.start({ display });
    const ownData = `XDG_DATA_HOME=${join(desktop.dataHome, "data")}`;
    try {
      const fcp = await waitFor("first contentful paint", () =>
        desktop.driver.executeScript<number | null>(
          `const e = performance.getEntriesByName("first-contentful-paint")[0];
           return e ? performance.timeOrigin + e.startTime : null;`,
        ),
      );
      const torvel = readdirSync("/proc")
        .filter((e) => /^\d+$/.test(e))
        .map(Number)
        .filter((pid) => {
          // This run's program, not another suite's on the same machine: it has this run's data directory.
          try {
            return comm(pid) === "torvel" && readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(ownData);
          } catch {
            return false;
          }
        })
        .sort((a, b) => b - a)[0];
      paint.push(fcp - startEpochMs(torvel));
      await new Promise((r) => setTimeout(r, 1000)); // let the page settle
      const helpers = children(torvel);
      memory.push([torvel, ...helpers].reduce((sum, pid) => sum + pssKiB(pid), 0) / 1024);
    } finally {
      await desktop.quit();
    }
  }
  console.log(`runs: ${runs}`);
  console.log(`process start -> first contentful paint: median ${median(paint).toFixed(0)} ms (all: ${paint.map((v) => v.toFixed(0)).join(", ")})`);
  console.log(`PSS torvel + WebKit helpers, page shown: median ${median(memory).toFixed(1)} MiB (all: ${memory.map((v) => v.toFixed(1)).join(", ")})`);
});
