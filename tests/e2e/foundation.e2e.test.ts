// The real desktop program: the stored page and its lookup, the content-security policy, the command
// bridge's rejections and shell commands, web data that survives a restart, and how pages are drawn
// without a graphics card.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { Desktop, Display, tempDir } from "./harness";
import { existsSync, readFileSync, readdirSync, rmSync } from "node:fs";

let display: Display;
let desktop: Desktop;

beforeAll(async () => {
  display = await Display.start();
  desktop = await Desktop.start({ display });
});

afterAll(async () => {
  await desktop?.quit();
  await display?.stop();
});

describe("stored page", () => {
  it("opens the main window on the page document", async () => {
    expect(await desktop.driver.getTitle()).toBe("Torvel — Veridane");
    expect(await desktop.driver.executeScript("return location.origin + location.pathname")).toBe("torvel://localhost/");
    expect(await desktop.driver.executeScript("return document.documentElement.dataset.theme")).toMatch(/^(light|dark)$/);
  });

  it.each(["/panel/3f2a-77", "/guide", "/dashboard"])("serves the page document for the route %s", async (route) => {
    await desktop.driver.get(`torvel://localhost${route}`);
    await desktop.waitForPage();
    expect(await desktop.driver.executeScript("return location.pathname")).toBe(route);
    expect(await desktop.driver.executeScript("return !!document.getElementById('root')")).toBe(true);
  });

  it("serves stored files by path with their content types", async () => {
    const types = await desktop.driver.executeAsyncScript<Record<string, string | null>>(
      `const done = arguments[0];
       Promise.all(["/theme-boot.js", "/manifest.json", "/icon-192.png"].map((p) =>
         fetch(p).then((r) => [p, r.status + " " + r.headers.get("content-type")])))
         .then((rows) => done(Object.fromEntries(rows)), (e) => done({ error: String(e) }));`,
    );
    expect(types).toEqual({
      "/theme-boot.js": "200 text/javascript",
      "/manifest.json": "200 application/json",
      "/icon-192.png": "200 image/png",
    });
  });
});

describe("content-security policy", () => {
  it("is sent with the page document, with the hash of its inline script", async () => {
    const policy = await desktop.driver.executeAsyncScript<string>(
      `const done = arguments[0];
       fetch("/index.html").then((r) => done(r.headers.get("content-security-policy")), (e) => done(String(e)));`,
    );
    expect(policy).toMatch(
      /^default-src 'self'; connect-src 'self' ws:\/\/localhost:3000 \S+ ipc: http:\/\/ipc\.localhost; img-src 'self' data: \S+; media-src 'self' \S+; style-src 'self' 'unsafe-inline' https:\/\/fonts\.googleapis\.com; script-src 'self' 'sha256-[A-Za-z0-9+/]{43}='; font-src 'self' data: https:\/\/fonts\.gstatic\.com$/,
    );
  });

  it("blocks scripts the policy does not name", async () => {
    const ran = await desktop.driver.executeAsyncScript<string>(
      `const done = arguments[0];
       document.addEventListener("securitypolicyviolation", (e) => done("blocked " + e.violatedDirective), { once: true });
       const s = document.createElement("script");
       s.textContent = "window.__injected = true";
       document.body.appendChild(s);
       setTimeout(() => done(window.__injected ? "ran" : "silent"), 2000);`,
    );
    expect(ran).toMatch(/^blocked script-src/);
  });
});

describe("command bridge", () => {
  it("rejects bad calls with the bridge's texts", async () => {
    const cases: [string, Record<string, unknown>, string][] = [
      ["set_hidden", {}, "command set_hidden missing required key hidden"],
      ["set_hidden", { hidden: "yes" },
        'invalid args `hidden` for command `set_hidden`: invalid type: string "yes", expected a boolean'],
      ["Set_hidden", { hidden: true }, "Command Set_hidden not found"],
      ["is_hidden ", {}, "Command is_hidden  not found"],
      ["no_such_command", {}, "Command no_such_command not found"],
      ["plugin:window|close", {}, "Command plugin:window|close not allowed by ACL"],
      ["plugin:webview|create_webview_window", {}, "Command plugin:webview|create_webview_window not allowed by ACL"],
    ];
    for (const [name, args, text] of cases) {
      expect(await desktop.invoke(name, args), name).toEqual({ err: text });
    }
  });

  it("gives a name with NUL characters the whole not-found text", async () => {
    const name = "is_hidden\u0000; rm -rf\u0000tail";
    expect(await desktop.invoke(name, {})).toEqual({ err: `Command ${name} not found` });
  });

  it("answers every call once: arguments that cannot be sent are refused at once with a clear text", async () => {
    const outcomes = await desktop.driver.executeAsyncScript<Record<string, unknown>>(`
      const done = arguments[0];
      const bridge = window.__TORVEL_BRIDGE__;
      const deep = {};
      let at = deep;
      for (let i = 0; i < 100000; i++) at = at.next = {};
      const loop = { name: "loop" };
      loop.self = loop;
      const cases = {
        function: { hidden: () => true },
        symbol: { hidden: Symbol("x") },
        bigint: { hidden: 10n },
        element: { sessionId: document.body },
        window: { sessionId: window },
        deep: { sessionId: deep },
        loop: { sessionId: loop },
        inArray: { sessionId: [1, [2, [() => 3]]] },
        getterThrows: { get sessionId() { throw new Error("no reading me"); } },
        plain: { hidden: true },
      };
      const names = Object.keys(cases);
      // Each settles, or the timer reports it as unanswered.
      const settle = (p) => Promise.race([
        p.then((v) => ({ ok: v }), (e) => ({ err: e })),
        new Promise((r) => setTimeout(() => r("unanswered"), 5000)),
      ]);
      Promise.all(names.map((n) => settle(bridge.invoke(n === "plain" ? "set_hidden" : "open_panel", cases[n]))))
        .then((all) => done(Object.fromEntries(names.map((n, i) => [n, all[i]]))));
    `);
    const refused = (what: string, command = "open_panel") => ({
      err: `The arguments of ${command} cannot be sent: they hold ${what}.`,
    });
    expect(outcomes).toEqual({
      function: refused("a function"),
      symbol: refused("a symbol"),
      bigint: refused("a BigInt"),
      element: refused("a page element"),
      window: refused("a window"),
      deep: refused("nesting deeper than 64 levels"),
      loop: refused("a reference to itself"),
      inArray: refused("a function"),
      getterThrows: { err: "no reading me" },
      plain: { ok: true },
    });
    expect(await desktop.invoke("is_panel_open")).toEqual({ ok: false });
  });

  it("keeps the capture-exclusion flag on at start and switches it on the main thread", async () => {
    const fresh = await Desktop.start({ display });
    try {
      expect(await fresh.invoke("is_hidden")).toEqual({ ok: true });
      expect(await fresh.invoke("set_hidden", { hidden: false })).toEqual({ ok: false });
      expect(await fresh.invoke("is_hidden")).toEqual({ ok: false });
    } finally {
      await fresh.quit();
    }
  });

  it("answers the shell commands the page uses", async () => {
    expect(await desktop.invoke("plugin:app|version")).toEqual({ ok: "1.5.3" });
    const refused = await desktop.invoke("plugin:opener|open_url", { url: "file:///etc/passwd" });
    expect(refused).toHaveProperty("err");
    const id = await desktop.invoke("plugin:event|listen", { event: "panel-opened", target: { kind: "Any" }, handler: 1 });
    expect(id).toEqual({ ok: expect.any(Number) });
    expect(await desktop.invoke("plugin:event|unlisten", { event: "panel-opened", eventId: (id as { ok: number }).ok }))
      .toEqual({ ok: null });
  });

  it("gives no bridge to pages of other origins", async () => {
    await desktop.driver.get("about:blank");
    expect(await desktop.driver.executeScript("return typeof window.__TORVEL_BRIDGE__")).toBe("undefined");
    await desktop.driver.get("torvel://localhost/");
    await desktop.waitForPage();
  });
});

describe("web data", () => {
  it("keeps local storage across restarts of the program", async () => {
    const dataHome = tempDir("restart");
    try {
      const first = await Desktop.start({ display, dataHome });
      await first.driver.executeScript("localStorage.setItem('torvel.theme', 'dark')");
      await first.quit();
      const second = await Desktop.start({ display, dataHome });
      try {
        expect(await second.driver.executeScript("return localStorage.getItem('torvel.theme')")).toBe("dark");
        expect(await second.driver.executeScript("return document.documentElement.dataset.theme")).toBe("dark");
      } finally {
        await second.quit();
      }
    } finally {
      rmSync(dataHome, { recursive: true, force: true });
    }
  });
});

describe("drawing without a graphics card", () => {
  /** The names of the threads of a run's web processes. */
  function webProcessThreads(run: Desktop): string[] {
    const names: string[] = [];
    for (const pid of run.processIds()) {
      try {
        if (readFileSync(`/proc/${pid}/comm`, "utf8").trim() !== "WebKitWebProces") continue;
        for (const tid of readdirSync(`/proc/${pid}/task`)) names.push(readFileSync(`/proc/${pid}/task/${tid}/comm`, "utf8").trim());
      } catch {
        // a process that ended meanwhile
      }
    }
    return names;
  }
  const gpu = existsSync("/dev/dri") && readdirSync("/dev/dri").some((name) => name.startsWith("renderD"));

  // Mesa's software OpenGL runs in threads named llvmpipe-N; drawing through it doubled a listening
  // session's CPU.
  it.skipIf(gpu)("draws pages plainly, without Mesa's software OpenGL, unless the user asks for OpenGL", async () => {
    for (const [setting, software] of [[undefined, false], ["on", true]] as const) {
      const other = await Desktop.start({ display, env: setting ? { TORVEL_GL_COMPOSITING: setting } : {} });
      try {
        await other.driver.executeScript("return new Promise((done) => requestAnimationFrame(() => requestAnimationFrame(done)))");
        const threads = webProcessThreads(other);
        expect(threads.length, `web process of the program with TORVEL_GL_COMPOSITING=${setting}`).toBeGreaterThan(0);
        expect(threads.some((name) => name.startsWith("llvmpipe")), threads.join(", ")).toBe(software);
      } finally {
        await other.quit();
      }
    }
  });
});
