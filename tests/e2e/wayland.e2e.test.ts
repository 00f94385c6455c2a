// The program in a Wayland session: a headless Weston on a private XDG_RUNTIME_DIR, a private D-Bus
// session bus, and a stand-in for the desktop's screenshot portal on it (media/capture/tests/
// portal_standin.py: a 64×32 picture, left half #DC141E, right half #0A14C8).
//
// With XWayland the program is an X11 client of Weston's X server (its windows are X windows there);
// without an X11 display it runs on GTK's Wayland backend and takes its pictures through the portal.

import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { chmodSync, readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Desktop, type Display } from "./harness";
import { stopProcess, tempDir, waitFor } from "../common/processes";
import { pixelAt, readAnswer } from "./png";

const standin = join(import.meta.dirname, "../../media/capture/tests/portal_standin.py");
const noPortal = "No screenshot portal answers in this desktop session";

let runtimeDir: string;
let weston: ChildProcess;
let xwaylandDisplay: string;
let bus: ChildProcess;
let busAddress: string;

function firstLine(proc: ChildProcess, what: string): Promise<string> {
  return new Promise((resolve, reject) => {
    let out = "";
    proc.stdout!.on("data", (d) => {
      out += String(d);
      if (out.includes("\n")) resolve(out.split("\n")[0].trim());
    });
    proc.once("exit", (code) => reject(new Error(`${what} exited with ${code} before it was ready`)));
  });
}

async function startPortal(mode: string, dir: string): Promise<ChildProcess> {
  const proc = spawn("/usr/bin/python3", [standin, mode, dir], {
    env: { ...process.env, DBUS_SESSION_BUS_ADDRESS: busAddress },
    stdio: ["ignore", "pipe", "inherit"],
  });
  expect(await firstLine(proc, "the portal stand-in")).toBe("ready");
  return proc;
}

beforeAll(async () => {
  runtimeDir = tempDir("wayland");
  chmodSync(runtimeDir, 0o700);
  const log = join(runtimeDir, "weston.log");
  weston = spawn(
    "weston",
    ["--backend=headless-backend.so", "--socket=wl-torvel", "--xwayland", "--idle-time=0", `--log=${log}`],
    { env: { ...process.env, XDG_RUNTIME_DIR: runtimeDir, DISPLAY: "", WAYLAND_DISPLAY: "" }, stdio: "ignore" },
  );
  xwaylandDisplay = await waitFor("Weston's XWayland display", () => {
    const match = /xserver listening on display (:\d+)/.exec(readFileSync(log, { encoding: "utf8", flag: "a+" }));
    return match?.[1];
  });
  bus = spawn("dbus-daemon", ["--session", "--nofork", "--print-address=1"], { stdio: ["ignore", "pipe", "ignore"] });
  busAddress = await firstLine(bus, "dbus-daemon");
});

afterAll(async () => {
  await stopProcess(bus);
  await stopProcess(weston);
});

function session(display: string): { display: Display; env: Record<string, string> } {
  return {
    display: { name: display } as Display,
    env: {
      XDG_RUNTIME_DIR: runtimeDir,
      WAYLAND_DISPLAY: "wl-torvel",
      DISPLAY: display,
      DBUS_SESSION_BUS_ADDRESS: busAddress,
    },
  };
}

async function openPanel(desktop: Desktop): Promise<void> {
  expect(await desktop.invoke("open_panel", { sessionId: "wayland" })).toEqual({ ok: null });
  expect(await desktop.invoke("is_panel_open")).toEqual({ ok: true });
  await waitFor("the panel's browsing context", async () => (await desktop.driver.getAllWindowHandles()).length === 2);
}

function expectStandInPicture(answer: unknown): void {
  const picture = readAnswer((answer as { ok: string }).ok);
  expect([picture.width, picture.height]).toEqual([64, 32]);
  expect(pixelAt(picture, 10, 16).slice(0, 3)).toEqual([0xdc, 0x14, 0x1e]);
  expect(pixelAt(picture, 54, 16).slice(0, 3)).toEqual([0x0a, 0x14, 0xc8]);
}

describe("a Wayland session with XWayland", () => {
  it("runs the program as an X11 client of XWayland, with its panel", async () => {
    const desktop = await Desktop.start(session(xwaylandDisplay));
    try {
      await openPanel(desktop);
      const found = await waitFor("the main window on XWayland", () => {
        const r = spawnSync("xdotool", ["search", "--name", "^Torvel Vuredizar"], {
          env: { ...process.env, DISPLAY: xwaylandDisplay },
          encoding: "utf8",
        });
        return r.stdout.trim() ? r.stdout.trim() : undefined;
      });
      expect(found).toMatch(/^\d+/);
    } finally {
      await desktop.quit();
    }
  });
});

describe("a Wayland session without an X11 display", () => {
  it("takes both pictures through the screenshot portal, and says plainly when there is none", async () => {
    const files = tempDir("portal-files");
    const portal = await startPortal("picture", files);
    const desktop = await Desktop.start(session(""));
    try {
      await openPanel(desktop);
      // The portal gives the whole screen; capture_app_window has no window to pick, so it is the same.
      expectStandInPicture(await desktop.invoke("capture_screen"));
      expectStandInPicture(await desktop.invoke("capture_app_window"));

      await stopProcess(portal);
      const none = (await desktop.invoke("capture_screen")) as { err: string };
      expect(none.err).toContain(noPortal);
      expect(none.err).not.toMatch(/X11|xcb|X error/i);

      const refusing = await startPortal("refuse", files);
      try {
        const refused = (await desktop.invoke("capture_screen")) as { err: string };
        expect(refused.err).toContain("refused in the desktop's screenshot dialog");
      } finally {
        await stopProcess(refusing);
      }
    } finally {
      await desktop.quit();
      await stopProcess(portal);
    }
  });
});
