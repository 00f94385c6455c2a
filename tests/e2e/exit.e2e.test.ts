// Closing the last window ends the program whatever work is in flight: a picture of the main window that
// is lifting its capture exclusion, an answers panel that is opening. Work that can no longer reach the
// windows fails instead of holding a process that has no window left.

import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Desktop, Display, tempDir, torvelBin, waitFor } from "./harness";

const ROUNDS = 10;
const MAIN_TITLE = "Torvel Vuredizar AI";

let display: Display;
let wm: ChildProcess;
let home: string;
let wrapper: string;
let statusFile: string;

function x(tool: string, ...args: string[]) {
  return spawnSync(tool, args, { env: { ...process.env, DISPLAY: display.name }, encoding: "utf8" });
}

function windowsTitled(title: string): string[] {
  return x("xdotool", "search", "--onlyvisible", "--name", `^${title}$`)
    .stdout.split("\n")
    .filter((l) => l.trim() !== "");
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

beforeAll(async () => {
  display = await Display.start();
  wm = spawn("openbox", ["--sm-disable"], { env: { ...process.env, DISPLAY: display.name }, stdio: "ignore" });
  await waitFor("the window manager", () => /window id/.test(x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout));
  home = tempDir("exit");
  statusFile = join(home, "status");
  // The driver starts this in place of the program; it notes how the program ended.
  wrapper = join(home, "torvel-noting-status.sh");
  writeFileSync(wrapper, `#!/bin/sh\n'${torvelBin}' "$@"\necho $? > '${statusFile}'\n`);
  chmodSync(wrapper, 0o755);
});

afterAll(async () => {
  if (wm && wm.exitCode === null) {
    const gone = new Promise((r) => wm.once("exit", r));
    wm.kill("SIGTERM");
    await gone;
  }
  await display?.stop();
  if (home) rmSync(home, { recursive: true, force: true });
});

/**
 * Starts the program, fires `command` from its page without waiting for the answer, closes the main
 * window `delayMs` later as its title bar's button does, and gives the exit status and how long after
 * the last window closed the program was gone.
 */
async function closeDuring(command: string, args: Record<string, unknown>, delayMs: number) {
  rmSync(statusFile, { force: true });
  const desktop = await Desktop.start({ display, binary: wrapper });
  try {
    await desktop.driver.executeScript(
      "window.__TORVEL_BRIDGE__.invoke(arguments[0], arguments[1]).catch(() => {});",
      command,
      args,
    );
    await sleep(delayMs);
    expect(x("wmctrl", "-c", MAIN_TITLE).status).toBe(0);
    let lastClosed = Date.now();
    // The panel may have opened before the main window closed; it then keeps the program running until
    // it is closed too, as it should.
    await waitFor("the program to end, or the panel to be the last window", () => {
      if (existsSync(statusFile)) return true;
      if (windowsTitled("Torvel answers").length > 0 && windowsTitled(MAIN_TITLE).length === 0) {
        x("wmctrl", "-c", "Torvel answers");
        lastClosed = Date.now();
        return true;
      }
      return false;
    });
    await waitFor("the program to end", () => existsSync(statusFile) && readFileSync(statusFile, "utf8").trim() !== "", 5000);
    return { status: readFileSync(statusFile, "utf8").trim(), goneAfterMs: Date.now() - lastClosed };
  } finally {
    await desktop.quit();
  }
}

describe("closing the last window", () => {
  it(`ends the program while capture_app_window is running, ${ROUNDS} times`, async () => {
    for (let round = 0; round < ROUNDS; round++) {
      const { status, goneAfterMs } = await closeDuring("capture_app_window", {}, 100);
      expect({ round, status }).toEqual({ round, status: "0" });
      expect(goneAfterMs, `round ${round}`).toBeLessThan(2000);
    }
  });

  it(`ends the program while open_panel is running, ${ROUNDS} times`, async () => {
    for (let round = 0; round < ROUNDS; round++) {
      const { status, goneAfterMs } = await closeDuring("open_panel", { sessionId: `s-${round}` }, 0);
      expect({ round, status }).toEqual({ round, status: "0" });
      expect(goneAfterMs, `round ${round}`).toBeLessThan(2000);
    }
  });
});
