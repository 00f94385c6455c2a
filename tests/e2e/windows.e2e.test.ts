// The program's windows and pictures on a real X display with a window manager (openbox): the answers
// panel and its events, the pictures of the screen and of the main window, and the main window's link
// rules with a recording stand-in for the system's default handler.

import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { chmodSync, existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from "node:fs";
import { createServer, type Server } from "node:http";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { claimPort, portOf } from "./apiPort";
import { buildDir, Desktop, Display, tempDir, waitFor } from "./harness";
import { pixelAt, readAnswer } from "./png";

const SCREEN = { width: 2560, height: 1440 };
const MAIN_TITLE = "Torvel Vuredizar AI";
const BACKGROUND: [number, number, number] = [0xd0, 0x20, 0x40];
const hexOf = (rgb: [number, number, number]) => "#" + rgb.map((v) => v.toString(16).padStart(2, "0")).join("");

let display: Display;
let wm: ChildProcess;
let desktop: Desktop;
let dataHome: string;
let openedLog: string;

function x(tool: string, ...args: string[]) {
  return spawnSync(tool, args, { env: { ...process.env, DISPLAY: display.name }, encoding: "utf8" });
}

/** X windows whose whole title is `title`. */
function windowsTitled(title: string): string[] {
  const r = x("xdotool", "search", "--onlyvisible", "--name", `^${title}$`);
  return r.stdout.split("\n").filter((l) => l.trim() !== "");
}

function xprop(id: string, ...props: string[]): string {
  return x("xprop", "-id", id, ...props).stdout;
}

function geometry(id: string): { width: number; height: number; viewable: boolean } {
  const info = x("xwininfo", "-id", id).stdout;
  const num = (label: string) => Number(new RegExp(`${label}:\\s+(\\d+)`).exec(info)?.[1]);
  return { width: num("Width"), height: num("Height"), viewable: /Map State: IsViewable/.test(info) };
}

/** Where a window's client area stands on the screen, and its size. */
function place(id: string): { x: number; y: number; width: number; height: number } {
  const info = x("xwininfo", "-id", id).stdout;
  const num = (label: string) => Number(new RegExp(`${label}:\\s+(-?\\d+)`).exec(info)?.[1]);
  return { x: num("Absolute upper-left X"), y: num("Absolute upper-left Y"), width: num("Width"), height: num("Height") };
}

/** What the stand-in default handler was asked to open, in order. */
function opened(): string[] {
  return existsSync(openedLog) ? readFileSync(openedLog, "utf8").split("\n").filter((l) => l !== "") : [];
}

const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The system's default handler for web, mail and telephone addresses: a script that notes each address. */
function installRecordingOpener(home: string): string {
  const log = join(home, "opened.txt");
  const script = join(home, "record-open.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${log}'\n`);
  chmodSync(script, 0o755);
  mkdirSync(join(home, "data/applications"), { recursive: true });
  mkdirSync(join(home, "config"), { recursive: true });
  writeFileSync(
    join(home, "data/applications/torvel-test-opener.desktop"),
    `[Desktop Entry]\nType=Application\nName=Recording opener\nExec=${script} %u\nNoDisplay=true\n` +
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;x-scheme-handler/mailto;x-scheme-handler/tel;\n",
  );
  const schemes = ["http", "https", "mailto", "tel"];
  writeFileSync(
    join(home, "config/mimeapps.list"),
    "[Default Applications]\n" + schemes.map((s) => `x-scheme-handler/${s}=torvel-test-opener.desktop\n`).join(""),
  );
  return log;
}

beforeAll(async () => {
  display = await Display.start(SCREEN.width, SCREEN.height);
  wm = spawn("openbox", ["--sm-disable"], { env: { ...process.env, DISPLAY: display.name }, stdio: "ignore" });
  await waitFor("the window manager", () => /window id/.test(x("xprop", "-root", "_NET_SUPPORTING_WM_CHECK").stdout));
  expect(x("xsetroot", "-solid", hexOf(BACKGROUND)).status).toBe(0);
  dataHome = tempDir("windows");
  openedLog = installRecordingOpener(dataHome);
  desktop = await Desktop.start({ display, dataHome });
  await desktop.record("panel-opened");
  await desktop.record("panel-closed");
});

afterAll(async () => {
  await desktop?.quit();
  if (wm && wm.exitCode === null) {
    const gone = new Promise((r) => wm.once("exit", r));
    wm.kill("SIGTERM");
    await gone;
  }
  await display?.stop();
  if (dataHome) rmSync(dataHome, { recursive: true, force: true });
});

async function events() {
  return {
    opened: (await desktop.recorded("panel-opened")).length,
    closed: (await desktop.recorded("panel-closed")).length,
  };
}

async function closePanel() {
  expect(await desktop.invoke("close_panel")).toEqual({ ok: null });
  await waitFor("no panel window", () => windowsTitled("Torvel answers").length === 0);
}

describe("answers panel", () => {
  it("opens beside the main window, and next time where the user left it", async () => {
    const [main] = await waitFor("the main window", () => {
      const ids = windowsTitled(MAIN_TITLE);
      return ids.length === 1 ? ids : undefined;
    });
    const openPanel = async () => {
      expect(await desktop.invoke("open_panel", { sessionId: "placed" })).toEqual({ ok: null });
      return (
        await waitFor("the panel window", () => {
          const ids = windowsTitled("Torvel answers");
          return ids.length === 1 && geometry(ids[0]).viewable ? ids : undefined;
        })
      )[0];
    };
    const home = place(main);
    let panel = await openPanel();
    let at = place(panel);
    // Beside it on the right, top edges level (the screen has room there), never over its title.
    expect(at.x).toBeGreaterThanOrEqual(home.x + home.width);
    expect(at.x).toBeLessThan(home.x + home.width + 60);
    expect(Math.abs(at.y - home.y)).toBeLessThan(40);

    // Moved by the user, closed, opened again: where it was left.
    expect(x("xdotool", "windowmove", "--sync", panel, "200", "600").status).toBe(0);
    await waitFor("the panel moved", () => place(panel).y > 500);
    const left = place(panel);
    await closePanel();
    panel = await openPanel();
    at = place(panel);
    expect(Math.abs(at.x - left.x)).toBeLessThanOrEqual(2);
    expect(Math.abs(at.y - left.y)).toBeLessThanOrEqual(2);
    await closePanel();
  });

  it("opens once at the cleaned session address, is raised without an event, and closes with one panel-closed", async () => {
    const before = await events();
    expect(await desktop.invoke("open_panel", { sessionId: "a/b?c=d" })).toEqual({ ok: null });
    await waitFor("panel-opened", async () => (await events()).opened === before.opened + 1);
    expect(await desktop.invoke("is_panel_open")).toEqual({ ok: true });

    const [panel] = await waitFor("the panel window", () => {
      const ids = windowsTitled("Torvel answers");
      return ids.length === 1 && geometry(ids[0]).viewable ? ids : undefined;
    });
    expect(geometry(panel)).toMatchObject({ width: 400, height: 560 });
    const props = xprop(panel, "_NET_WM_STATE", "WM_NORMAL_HINTS");
    expect(props).toContain("_NET_WM_STATE_ABOVE");
    expect(props).toMatch(/minimum size: 300 by 260/);

    // Its page: the same origin as the main window, at the panel route of the cleaned id.
    const main = await desktop.driver.getWindowHandle();
    const handles = await waitFor("the panel's browsing context", async () => {
      const all = await desktop.driver.getAllWindowHandles();
      return all.length === 2 ? all : undefined;
    });
    await desktop.driver.switchTo().window(handles.find((h: string) => h !== main)!);
    try {
      await waitFor("the panel page", () => desktop.driver.executeScript<boolean>("return document.readyState === 'complete'"));
      expect(await desktop.driver.executeScript("return location.origin + location.pathname")).toBe("torvel://localhost/panel/abcd");
    } finally {
      await desktop.driver.switchTo().window(main);
    }

    // Minimised, then opened again with another session: back on screen, same page, no event.
    expect(x("xdotool", "windowminimize", "--sync", panel).status).toBe(0);
    await waitFor("the panel minimised", () => !geometry(panel).viewable);
    expect(await desktop.invoke("open_panel", { sessionId: "another-session" })).toEqual({ ok: null });
    await waitFor("the panel shown again", () => geometry(panel).viewable);
    expect(windowsTitled("Torvel answers")).toEqual([panel]);

    await closePanel();
    await waitFor("panel-closed", async () => (await events()).closed === before.closed + 1);
    expect(await desktop.invoke("is_panel_open")).toEqual({ ok: false });

    // Closing again: success, nothing happens.
    expect(await desktop.invoke("close_panel")).toEqual({ ok: null });
    await sleep(700);
    expect(await events()).toEqual({ opened: before.opened + 1, closed: before.closed + 1 });
  });

  it("sends panel-closed once when the user closes the panel from its title bar", async () => {
    const before = await events();
    expect(await desktop.invoke("open_panel", { sessionId: "s-1" })).toEqual({ ok: null });
    await waitFor("the panel window", () => windowsTitled("Torvel answers").length === 1);
    // The window manager's close: WM_DELETE_WINDOW to the panel, as its title bar's button does.
    expect(x("wmctrl", "-c", "Torvel answers").status).toBe(0);
    await waitFor("panel-closed", async () => (await events()).closed === before.closed + 1);
    expect(await desktop.invoke("is_panel_open")).toEqual({ ok: false });
    await sleep(700);
    expect(await events()).toEqual({ opened: before.opened + 1, closed: before.closed + 1 });
  });

  it("leaves one panel after two overlapping open_panel calls", async () => {
    const before = await events();
    const both = await desktop.driver.executeAsyncScript<unknown>(
      `const done = arguments[0];
       const b = window.__TORVEL_BRIDGE__;
       Promise.all([b.invoke("open_panel", { sessionId: "first" }), b.invoke("open_panel", { sessionId: "second" })])
         .then((v) => done(v), (e) => done({ err: String(e) }));`,
    );
    expect(both).toEqual([null, null]);
    await waitFor("panel-opened", async () => (await events()).opened === before.opened + 1);
    await sleep(700);
    expect(windowsTitled("Torvel answers")).toHaveLength(1);
    expect((await events()).opened).toBe(before.opened + 1);
    await closePanel();
  });

  it("tells the page that this system cannot keep windows out of capture, while keeping the flag", async () => {
    expect(await desktop.invoke("capture_exclusion_supported")).toEqual({ ok: false });
    expect(await desktop.invoke("is_hidden")).toEqual({ ok: true });
  });
});

describe("pictures", () => {
  it("captures the screen as a base64 PNG scaled to 1600 pixels wide", async () => {
    const answer = await desktop.invoke("capture_screen");
    expect(answer).toEqual({ ok: expect.any(String) });
    const png = readAnswer((answer as { ok: string }).ok);
    expect({ width: png.width, height: png.height, bitDepth: png.bitDepth, colourType: png.colourType }).toEqual({
      width: 1600,
      height: 900,
      bitDepth: 8,
      colourType: 6,
    });
    // The desktop's background shows where no window is (bottom right, away from the main window).
    expect(pixelAt(png, 1590, 890)).toEqual([...BACKGROUND, 255]);
  });

  it("captures the main window, and the screen while the main window is minimised", async () => {
    const [main] = windowsTitled("Torvel Vuredizar AI");
    expect(main).toBeDefined();
    const size = geometry(main);

    const own = await desktop.invoke("capture_app_window");
    const picture = readAnswer((own as { ok: string }).ok);
    expect({ width: picture.width, height: picture.height }).toEqual({ width: size.width, height: size.height });
    expect(pixelAt(picture, size.width >> 1, size.height >> 1)).not.toEqual([...BACKGROUND, 255]);
    // The exclusion flag was on: it is on again afterwards.
    expect(await desktop.invoke("is_hidden")).toEqual({ ok: true });

    expect(x("xdotool", "windowminimize", "--sync", main).status).toBe(0);
    try {
      await waitFor("the main window minimised", () => xprop(main, "_NET_WM_STATE").includes("_NET_WM_STATE_HIDDEN"));
      const fallback = readAnswer(((await desktop.invoke("capture_app_window")) as { ok: string }).ok);
      expect({ width: fallback.width, height: fallback.height }).toEqual({ width: 1600, height: 900 });
    } finally {
      x("xdotool", "windowactivate", "--sync", main);
      await waitFor("the main window back", () => geometry(main).viewable);
    }
  });
});

describe("the picture of the main window under another program's window", () => {
  const OVER: [number, number, number] = [0x20, 0xc0, 0x40];
  const picture = async () => readAnswer(((await desktop.invoke("capture_app_window")) as { ok: string }).ok);
  /** 448 points spread over the picture (16 rows of 28), as RGBA texts. */
  const samples = (png: ReturnType<typeof readAnswer>) => {
    const out: string[] = [];
    for (let row = 0; row < 16; row++) {
      for (let col = 0; col < 28; col++) {
        out.push(pixelAt(png, Math.floor(((col + 0.5) * png.width) / 28), Math.floor(((row + 0.5) * png.height) / 16)).join(","));
      }
    }
    return out;
  };

  it("is the page as the program draws it, not the window that covers it", async () => {
    const [main] = windowsTitled("Torvel Vuredizar AI");
    expect(x("xdotool", "windowactivate", "--sync", main).status).toBe(0);
    await sleep(500);
    const uncovered = samples(await picture());
    const out = x("xdotool", "getwindowgeometry", main).stdout;
    const [, px, py] = /Position: (-?\d+),(-?\d+)/.exec(out) ?? [];
    const [, w, h] = /Geometry: (\d+)x(\d+)/.exec(out) ?? [];
    const colour = hexOf(OVER);
    const cover = spawn("xmessage", ["-bg", colour, "-fg", colour, "-geometry", `${w}x${h}+${px}+${py}`, " "], {
      env: { ...process.env, DISPLAY: display.name },
      stdio: "ignore",
    });
    try {
      const [over] = await waitFor("the covering window", () => {
        const found = windowsTitled("xmessage");
        return found.length === 1 && geometry(found[0]).viewable ? found : undefined;
      });
      x("xdotool", "windowmove", "--sync", over, px, py);
      x("xdotool", "windowsize", "--sync", over, w, h);
      expect(x("xdotool", "windowactivate", "--sync", over).status).toBe(0);
      await sleep(500);
      // The screen shows the other window where the main window is.
      expect(await desktop.invoke("set_hidden", { hidden: false })).toEqual({ ok: false });
      const screen = readAnswer(((await desktop.invoke("capture_screen")) as { ok: string }).ok);
      const scale = screen.width / SCREEN.width;
      const centre = pixelAt(screen, Math.floor((Number(px) + Number(w) / 2) * scale), Math.floor((Number(py) + Number(h) / 2) * scale));
      expect(centre).toEqual([...OVER, 255]);

      const covered = samples(await picture());
      expect(covered.filter((p) => p === [...OVER, 255].join(",")), "points of the other window").toEqual([]);
      const same = covered.filter((p, i) => p === uncovered[i]).length;
      expect(same / covered.length, "points as the page showed them uncovered").toBeGreaterThan(0.95);
    } finally {
      await desktop.invoke("set_hidden", { hidden: true });
      cover.kill("SIGTERM");
      await waitFor("the covering window gone", () => windowsTitled("xmessage").length === 0);
    }
  });
});

describe("the program's own windows in its picture of the screen", () => {
  const COVER: [number, number, number] = [0x20, 0xc0, 0x40];
  /** Position and size of an X window on the screen. */
  function placement(id: string) {
    const out = x("xdotool", "getwindowgeometry", id).stdout;
    const [, px, py] = /Position: (-?\d+),(-?\d+)/.exec(out) ?? [];
    const [, w, h] = /Geometry: (\d+)x(\d+)/.exec(out) ?? [];
    return { x: Number(px), y: Number(py), width: Number(w), height: Number(h) };
  }

  /** The picture's pixel at the centre of a window placed as `p` (the picture is the screen scaled). */
  function centreOf(png: ReturnType<typeof readAnswer>, p: ReturnType<typeof placement>) {
    const scale = png.width / SCREEN.width;
    return pixelAt(png, Math.floor((p.x + p.width / 2) * scale), Math.floor((p.y + p.height / 2) * scale));
  }

  it("hides the main window and the panel for the picture and brings both back as they were", async () => {
    // What lies under the program's windows has a known colour: the desktop's background. (A full-screen
    // window of another program lowered below them was now and then left on top by openbox, the X
    // server's order behind the window manager's own list of it.)
    expect(x("xsetroot", "-solid", hexOf(COVER)).status).toBe(0);
    const [main] = windowsTitled("Torvel Vuredizar AI");
    expect(x("xdotool", "windowactivate", "--sync", main).status).toBe(0);
    expect(await desktop.invoke("open_panel", { sessionId: "cover" })).toEqual({ ok: null });
    const [panel] = await waitFor("the panel window", () => {
      const found = windowsTitled("Torvel answers");
      return found.length === 1 && geometry(found[0]).viewable ? found : undefined;
    });
    expect(x("xdotool", "windowactivate", "--sync", main).status).toBe(0);
    await sleep(300);
    const before = { main: placement(main), panel: placement(panel), active: x("xdotool", "getactivewindow").stdout };
    const shot = async () => readAnswer(((await desktop.invoke("capture_screen")) as { ok: string }).ok);

    try {
      // With the exclusion switched off the windows are meant to be seen: they are in the picture.
      expect(await desktop.invoke("set_hidden", { hidden: false })).toEqual({ ok: false });
      const seen = await shot();
      expect(centreOf(seen, before.main), "main, hiding off").not.toEqual([...COVER, 255]);
      expect(centreOf(seen, before.panel), "panel, hiding off").not.toEqual([...COVER, 255]);

      expect(await desktop.invoke("set_hidden", { hidden: true })).toEqual({ ok: true });
      for (let round = 0; round < 3; round++) {
        const picture = await shot();
        expect(centreOf(picture, before.main), `main, round ${round}`).toEqual([...COVER, 255]);
        expect(centreOf(picture, before.panel), `panel, round ${round}`).toEqual([...COVER, 255]);
        await waitFor("both windows back", () => geometry(main).viewable && geometry(panel).viewable);
        expect({ main: placement(main), panel: placement(panel) }).toEqual({ main: before.main, panel: before.panel });
        await waitFor("the focus back on the main window", () => x("xdotool", "getactivewindow").stdout === before.active);
      }
    } finally {
      await desktop.invoke("set_hidden", { hidden: true });
      await closePanel();
      x("xsetroot", "-solid", hexOf(BACKGROUND));
    }
  });
});

describe("links in the main window", () => {
  let website: Server | undefined;

  afterAll(async () => {
    await new Promise((r) => (website ? website.close(r) : r(undefined)));
  });

  async function backHome() {
    await desktop.driver.get("torvel://localhost/");
    await desktop.waitForPage();
  }

  async function pageAddress(): Promise<string> {
    return desktop.driver.executeScript<string>("return location.href");
  }

  it("cancels a navigation to another https site and hands the address to the system", async () => {
    const start = await pageAddress();
    await desktop.driver.executeScript("location.href = 'https://other.example/interview?x=1'");
    await waitFor("the default handler", () => opened().includes("https://other.example/interview?x=1"));
    expect(await pageAddress()).toBe(start);
  });

  async function loadWebsite(base: URL): Promise<void> {
    const before = opened().length;
    const connect = new URL("/torvel/connect", base).href;
    await desktop.driver.executeScript(`location.href = ${JSON.stringify(connect)}`);
    await waitFor("the website's page", async () =>
      (await desktop.driver.executeScript<string>("return location.href")) === connect &&
      (await desktop.driver.executeScript<string>("return document.readyState")) === "complete");
    expect(await desktop.driver.getTitle()).toBe("Veridane website");
    expect(opened()).toHaveLength(before);
    await backHome();
  }

  it("loads the service website's own address inside the window", async () => {
    // The website configured in this build; the local stand-in answers for it here.
    const config = readFileSync(join(buildDir, "host/generated/build_config.h"), "utf8");
    const base = new URL(/TORVEL_WEBSITE_BASE "([^"]+)"/.exec(config)![1]);
    expect(["localhost", "127.0.0.1"]).toContain(base.hostname);
    // The port is the page's API port too: take turns with the other suites that serve it.
    const release = await claimPort(portOf(base));
    try {
      website = createServer((_req, res) => {
        res.writeHead(200, { "content-type": "text/html" });
        res.end("<!doctype html><title>Veridane website</title><p>connect</p>");
      });
      await new Promise<void>((resolve, reject) => {
        website!.once("error", reject);
        website!.listen(portOf(base), "127.0.0.1", () => resolve());
      });
      await loadWebsite(base);
    } finally {
      await new Promise((r) => (website ? website.close(r) : r(undefined)));
      website = undefined;
      release();
    }
  });

  it("loads frames of other sites inside the website's page, and still sends its own navigations out", async () => {
    const config = readFileSync(join(buildDir, "host/generated/build_config.h"), "utf8");
    const base = new URL(/TORVEL_WEBSITE_BASE "([^"]+)"/.exec(config)![1]);
    const release = await claimPort(portOf(base));
    // Another site, by address: 127.0.0.1 is not the website's host.
    const framesHit: string[] = [];
    const other = createServer((req, res) => {
      framesHit.push(req.url ?? "");
      res.writeHead(200, { "content-type": "text/html" });
      res.end(`<!doctype html><title>frame ${req.url}</title><p>embedded</p>`);
    });
    await new Promise<void>((resolve) => other.listen(0, "127.0.0.1", () => resolve()));
    const otherBase = `http://127.0.0.1:${(other.address() as { port: number }).port}`;
    try {
      website = createServer((_req, res) => {
        res.writeHead(200, { "content-type": "text/html" });
        res.end(
          "<!doctype html><title>Veridane website</title><p>connect</p>" +
            `<iframe id="a" src="${otherBase}/frame-a"></iframe><iframe id="b" src="${otherBase}/frame-b"></iframe>`,
        );
      });
      await new Promise<void>((resolve, reject) => {
        website!.once("error", reject);
        website!.listen(portOf(base), "127.0.0.1", () => resolve());
      });
      const before = opened().length;
      const page = new URL("/torvel/connect", base).href;
      await desktop.driver.executeScript(`location.href = ${JSON.stringify(page)}`);
      await waitFor("the website's page with its frames", async () =>
        (await pageAddress()) === page &&
        (await desktop.driver.executeScript<string>("return document.readyState")) === "complete");
      for (const id of ["a", "b"]) {
        await desktop.driver.switchTo().frame(await desktop.driver.findElement({ id }));
        expect(await desktop.driver.executeScript<string>("return document.title")).toBe(`frame /frame-${id}`);
        await desktop.driver.switchTo().defaultContent();
      }
      expect(framesHit.sort()).toEqual(["/frame-a", "/frame-b"]);
      await sleep(500);
      expect(opened().slice(before)).toEqual([]);

      // The page itself going to that other site is still sent out, and the page stays.
      await desktop.driver.executeScript(`location.href = ${JSON.stringify(otherBase + "/away")}`);
      await waitFor("the default handler", () => opened().includes(otherBase + "/away"));
      expect(await pageAddress()).toBe(page);
      expect(await desktop.driver.getTitle()).toBe("Veridane website");
      await backHome();
    } finally {
      await new Promise((r) => (website ? website.close(r) : r(undefined)));
      website = undefined;
      await new Promise((r) => other.close(r));
      release();
    }
  });

  it("sends window.open and target=_blank links to the system and opens no second window", async () => {
    // Scripts open windows only on a user's gesture (the web view blocks pop-ups): a click runs it.
    await desktop.driver.executeScript(
      `const b = document.createElement("button");
       b.id = "e2e-popup"; b.textContent = "popup";
       b.style.cssText = "position:fixed;top:80px;left:10px;z-index:99999;font-size:40px";
       b.onclick = () => window.open("https://other.example/popup");
       document.body.appendChild(b);
       const a = document.createElement("a");
       a.href = "https://other.example/blank"; a.target = "_blank"; a.id = "e2e-link"; a.textContent = "link";
       a.style.cssText = "position:fixed;top:10px;left:10px;z-index:99999;font-size:40px";
       document.body.appendChild(a);`,
    );
    await desktop.driver.findElement({ id: "e2e-popup" }).click();
    await waitFor("the default handler", () => opened().includes("https://other.example/popup"));

    await desktop.driver.findElement({ id: "e2e-link" }).click();
    await waitFor("the default handler", () => opened().includes("https://other.example/blank"));
    await sleep(500);
    expect(opened().filter((u) => u === "https://other.example/blank")).toHaveLength(1);
    expect(await desktop.driver.getAllWindowHandles()).toHaveLength(1);
    expect(windowsTitled("Torvel Vuredizar AI")).toHaveLength(1);
    await desktop.driver.executeScript("document.getElementById('e2e-link').remove(); document.getElementById('e2e-popup').remove()");
  });

  it("sends a script's window.open without a click to the system too, but not a flood of them", async () => {
    // Opened after an await: the user's gesture is gone by then, as in a page that asks the service first.
    await desktop.driver.executeScript(`setTimeout(() => window.open("https://other.example/later"), 50);`);
    await waitFor("the default handler", () => opened().includes("https://other.example/later"));
    expect(await desktop.driver.getAllWindowHandles()).toHaveLength(1);

    await desktop.driver.executeScript(
      `for (let i = 0; i < 20; i++) window.open("https://other.example/flood-" + i);`,
    );
    await sleep(2000);
    const flood = opened().filter((u) => u.startsWith("https://other.example/flood-"));
    // A few within ten seconds (one already went to the first): the rest are dropped.
    expect(flood.length).toBeGreaterThanOrEqual(1);
    expect(flood.length).toBeLessThanOrEqual(2);
    expect(windowsTitled("Torvel Vuredizar AI")).toHaveLength(1);
  });

  it("hands mailto to the system, cancels ftp without opening anything, and keeps about:blank inside", async () => {
    const start = await pageAddress();
    await desktop.driver.executeScript("location.href = 'mailto:help@veridane.example'");
    await waitFor("the mail program", () => opened().includes("mailto:help@veridane.example"));
    expect(await pageAddress()).toBe(start);

    const before = opened().length;
    await desktop.driver.executeScript("location.href = 'ftp://files.example.org/a'");
    await sleep(1000);
    expect(opened()).toHaveLength(before);
    expect(await pageAddress()).toBe(start);

    await desktop.driver.executeScript("location.href = 'about:blank'");
    await waitFor("about:blank", async () => (await pageAddress()) === "about:blank");
    await backHome();
  });
});
