// End-to-end harness: a private X display, optionally a private PulseAudio server and torvel-service, and
// WebKitWebDriver driving the real desktop program (`torvel --automation`). Every test file starts what
// it needs in beforeAll and stops it in afterAll.

import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { freePort, stopProcess, tempDir, waitFor } from "../common/processes";
import { join } from "node:path";
import { Builder, type WebDriver } from "selenium-webdriver";

export const buildDir = process.env.TORVEL_BUILD_DIR ?? join(import.meta.dirname, "../../build");
export const torvelBin = process.env.TORVEL_BIN ?? join(buildDir, "torvel");
export const serviceBin = process.env.TORVEL_SERVICE_BIN ?? join(buildDir, "service/torvel-service");

export { freePort, tempDir, waitFor };
const stop = stopProcess;

/** A private X server. `-displayfd` lets Xvfb pick a free display number. */
export class Display {
  private constructor(readonly name: string, private readonly proc: ChildProcess) {}

  static async start(width = 1400, height = 900): Promise<Display> {
    const proc = spawn("Xvfb", ["-displayfd", "1", "-screen", "0", `${width}x${height}x24`, "-nolisten", "tcp"], {
      stdio: ["ignore", "pipe", "ignore"],
    });
    const number = await new Promise<string>((resolve, reject) => {
      let out = "";
      proc.stdout!.on("data", (d) => {
        out += String(d);
        if (out.includes("\n")) resolve(out.trim());
      });
      proc.once("exit", (code) => reject(new Error(`Xvfb exited with ${code}`)));
    });
    return new Display(`:${number}`, proc);
  }

  stop(): Promise<void> {
    return stop(this.proc);
  }
}

const NATIVE_PROTOCOL = "load-module module-native-protocol-unix";

/** A private PulseAudio server with null sinks standing in for the speakers and the microphone. */
export class PulseServer {
  private proc!: ChildProcess;
  private errors = "";

  private constructor(
    readonly runtimeDir: string,
    private readonly script: string,
    /** The script's lines that make the devices and choose the defaults. */
    private readonly devices: string[],
  ) {
    this.launch(script);
  }

  get env(): Record<string, string> {
    return { XDG_RUNTIME_DIR: this.runtimeDir, PULSE_SERVER: `unix:${join(this.runtimeDir, "pulse/native")}` };
  }

  /**
   * `sinks`: null sinks to create; the first becomes the default sink. `microphones`: recording devices
   * to create; each is fed by a null sink named "<name>-feed" (play into it to speak into the
   * microphone), and the first becomes the default source unless `defaultSource` names another.
   */
  static async start(
    opts: { sinks?: string[]; microphones?: string[]; defaultSource?: string } = {},
  ): Promise<PulseServer> {
    const runtimeDir = tempDir("pulse");
    const sinks = opts.sinks ?? ["speakers", "mic"];
    const lines = sinks.map((s) => `load-module module-null-sink sink_name=${s} sink_properties=device.description=${s}`);
    for (const mic of opts.microphones ?? []) {
      // A sink's monitor is not a microphone; a source remapped from it is.
      lines.push(`load-module module-null-sink sink_name=${mic}-feed sink_properties=device.description=${mic}-feed`);
      lines.push(
        `load-module module-remap-source master=${mic}-feed.monitor source_name=${mic} source_properties=device.description=${mic}`,
      );
    }
    if (sinks.length > 0) lines.push(`set-default-sink ${sinks[0]}`);
    const defaultSource = opts.defaultSource ?? opts.microphones?.[0];
    if (defaultSource) lines.push(`set-default-source ${defaultSource}`);
    const script = join(runtimeDir, "default.pa");
    writeFileSync(script, [NATIVE_PROTOCOL, ...lines].join("\n") + "\n");
    const server = new PulseServer(runtimeDir, script, lines);
    await server.ready();
    return server;
  }

  private launch(script: string): void {
    const env = { ...process.env, XDG_RUNTIME_DIR: this.runtimeDir, HOME: this.runtimeDir };
    this.proc = spawn(
      "pulseaudio",
      ["-n", "--daemonize=no", "--exit-idle-time=-1", "--disallow-exit", "--use-pid-file=no", "--system=false",
        "--log-target=stderr", "--log-level=error", "-F", script],
      { env, stdio: ["ignore", "ignore", "pipe"] },
    );
    this.errors = "";
    this.proc.stderr!.on("data", (d) => (this.errors += String(d)));
  }

  private async ready(): Promise<void> {
    await waitFor("PulseAudio", () => this.pactl("info").status === 0 || undefined).catch((error) => {
      throw new Error(`${String(error)} (${this.errors})`);
    });
  }

  /** Kills the server outright, as a crash would; its clients lose their connection. */
  async kill(): Promise<void> {
    await stop(this.proc, "SIGKILL");
  }

  /**
   * Starts it again at the same address with the same devices. With `devicesAfterMs`, the way a desktop
   * session brings it back: it answers first with only a placeholder output ("auto_null", its default),
   * and the devices and their defaults come that much later.
   */
  async restart(opts: { devicesAfterMs?: number } = {}): Promise<void> {
    await this.kill();
    if (opts.devicesAfterMs === undefined) {
      this.launch(this.script);
      await this.ready();
      return;
    }
    const placeholder = join(this.runtimeDir, "placeholder.pa");
    writeFileSync(
      placeholder,
      [NATIVE_PROTOCOL, "load-module module-null-sink sink_name=auto_null sink_properties=device.description=Dummy",
        "set-default-sink auto_null"].join("\n") + "\n",
    );
    this.launch(placeholder);
    await this.ready();
    await new Promise((resolve) => setTimeout(resolve, opts.devicesAfterMs));
    for (const line of this.devices) {
      const r = this.pactl(...line.split(" "));
      if (r.status !== 0) throw new Error(`pactl ${line}: ${r.stderr}`);
    }
  }

  pactl(...args: string[]) {
    return spawnSync("pactl", args, { env: { ...process.env, ...this.env }, encoding: "utf8" });
  }

  async stop(): Promise<void> {
    await stop(this.proc);
    rmSync(this.runtimeDir, { recursive: true, force: true });
  }
}

/** torvel-service on a free port with a temporary data directory. */
export class Service {
  private constructor(readonly port: number, readonly dataDir: string, private readonly proc: ChildProcess) {}

  get origin(): string {
    return `http://localhost:${this.port}`;
  }

  static async start(extraArgs: string[] = [], env: Record<string, string> = {}): Promise<Service> {
    if (!existsSync(serviceBin)) throw new Error(`torvel-service is not built at ${serviceBin}`);
    const port = await freePort();
    const dataDir = tempDir("service");
    const proc = spawn(serviceBin, ["serve", "--port", String(port), "--data", dataDir, ...extraArgs], {
      env: { ...process.env, ...env },
      stdio: ["ignore", "inherit", "inherit"],
    });
    const svc = new Service(port, dataDir, proc);
    await waitFor("torvel-service", async () => {
      const r = await fetch(`${svc.origin}/api/v1/health`).catch(() => undefined);
      return r !== undefined;
    });
    return svc;
  }

  /** Creates a user through the command line, as a first-time user would without the website. */
  addUser(email: string, password: string, env: Record<string, string> = {}): void {
    const r = spawnSync(serviceBin, ["user", "add", email, "--data", this.dataDir], {
      input: password + "\n",
      encoding: "utf8",
      env: { ...process.env, ...env },
    });
    if (r.status !== 0) throw new Error(`user add failed: ${r.stderr}`);
  }

  async stop(): Promise<void> {
    await stop(this.proc);
    rmSync(this.dataDir, { recursive: true, force: true });
  }
}

export interface DesktopOptions {
  display: Display;
  env?: Record<string, string>;
  /** Web data directory; give the same one to two runs to see what survives a restart. */
  dataHome?: string;
  /** The program to start in place of `torvelBin` (a wrapper that notes its exit status, say). */
  binary?: string;
  /** Its arguments after `--automation`. */
  args?: string[];
  /**
   * A script returning true once the first page is ready; by default the program's own page with its
   * bridge (another program's page has neither).
   */
  ready?: string;
}

export type InvokeOutcome = { ok: unknown } | { err: unknown };

/** The real desktop program driven through WebKitWebDriver. */
export class Desktop {
  private constructor(
    readonly driver: WebDriver,
    private readonly webdriverProc: ChildProcess,
    readonly dataHome: string,
    private readonly ownsDataHome: boolean,
  ) {}

  static async start(opts: DesktopOptions): Promise<Desktop> {
    const port = await freePort();
    const ownsDataHome = opts.dataHome === undefined;
    const dataHome = opts.dataHome ?? tempDir("data");
    const env = {
      ...process.env,
      DISPLAY: opts.display.name,
      XDG_DATA_HOME: join(dataHome, "data"),
      XDG_CACHE_HOME: join(dataHome, "cache"),
      XDG_CONFIG_HOME: join(dataHome, "config"),
      GTK_A11Y: "none",
      NO_AT_BRIDGE: "1",
      ...opts.env,
    };
    const proc = spawn("WebKitWebDriver", [`--port=${port}`, "--host=127.0.0.1"], {
      env,
      stdio: ["ignore", "ignore", "inherit"],
    });
    const server = `http://127.0.0.1:${port}`;
    await waitFor("WebKitWebDriver", async () => (await fetch(`${server}/status`).catch(() => undefined))?.ok);
    const capabilities = {
      browserName: "torvel",
      "webkitgtk:browserOptions": { binary: opts.binary ?? torvelBin, args: ["--automation", ...(opts.args ?? [])] },
    };
    let driver: WebDriver | undefined;
    try {
      driver = await new Builder().usingServer(server).withCapabilities(capabilities).build();
      const desktop = new Desktop(driver, proc, dataHome, ownsDataHome);
      if (opts.ready) await waitFor("the first page", () => driver!.executeScript<boolean>(opts.ready!));
      else await desktop.waitForPage();
      return desktop;
    } catch (e) {
      await driver?.quit().catch(() => undefined);
      await stop(proc);
      if (ownsDataHome) rmSync(dataHome, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
      throw e;
    }
  }

  /**
   * Waits until the current page has loaded, the bridge is present and the page's code has started: it
   * is asked for after the first paint, so it may still be on its way once the document has loaded. Its
   * first render replaces the start-up shell.
   */
  async waitForPage(): Promise<void> {
    await waitFor("the page and its bridge", () =>
      this.driver.executeScript<boolean>(
        "return document.readyState === 'complete' && !!window.__TORVEL_BRIDGE__ && !document.getElementById('tv-boot')",
      ),
    );
  }

  /** Calls a native command from inside the page, as the page would. */
  async invoke(name: string, args: Record<string, unknown> = {}): Promise<InvokeOutcome> {
    return this.driver.executeAsyncScript<InvokeOutcome>(
      `const [name, args, done] = arguments;
       window.__TORVEL_BRIDGE__.invoke(name, args).then((v) => done({ ok: v }), (e) => done({ err: e }));`,
      name,
      args,
    );
  }

  /** Starts recording the payloads of a native event in the current page. */
  async record(event: string): Promise<void> {
    await this.driver.executeAsyncScript(
      `const [event, done] = arguments;
       window.__e2eEvents = window.__e2eEvents || {};
       window.__e2eEvents[event] = window.__e2eEvents[event] || [];
       window.__TORVEL_BRIDGE__.listen(event, (p) => window.__e2eEvents[event].push(p)).then(() => done(), (e) => done(String(e)));`,
      event,
    );
  }

  async recorded<T = unknown>(event: string): Promise<T[]> {
    return this.driver.executeScript<T[]>(
      "return (window.__e2eEvents && window.__e2eEvents[arguments[0]]) || [];",
      event,
    );
  }

  /** The ids of this run's processes: the program and the WebKit processes it started (and the driver). */
  processIds(): string[] {
    return ownProcesses(processesWith(this.ownEntry()));
  }

  private ownEntry(): string {
    return `XDG_DATA_HOME=${join(this.dataHome, "data")}`;
  }

  async quit(): Promise<void> {
    await this.driver.quit().catch(() => undefined);
    await stop(this.webdriverProc);
    // WebKit's network and storage processes can outlive the program for a moment and still write their
    // last files: the folder goes (and a next run with the same folder starts) once no process of this
    // run is left. A program the driver did not close (a quit while its page was still starting) would
    // stay, without a parent, for good: it is ended here.
    await processesGone(this.ownEntry(), 5_000);
    for (const pid of ownProcesses(processesWith(this.ownEntry()))) {
      try {
        process.kill(Number(pid), "SIGTERM");
      } catch {
        // gone meanwhile
      }
    }
    await processesGone(this.ownEntry(), 10_000);
    if (this.ownsDataHome) rmSync(this.dataHome, { recursive: true, force: true, maxRetries: 20, retryDelay: 100 });
  }
}

/** The ids of the processes that carry `entry` in their environment. */
function processesWith(entry: string): string[] {
  return readdirSync("/proc")
    .filter((name) => /^\d+$/.test(name))
    .filter((pid) => {
      try {
        return readFileSync(`/proc/${pid}/environ`, "utf8").split("\0").includes(entry);
      } catch {
        return false; // gone, or not ours to read
      }
    });
}

// The session bus and accessibility bus that GTK and WebKit start on demand where no desktop session
// runs one: they carry the run's environment but stay until the display closes.
const SESSION_HELPERS = new Set(["dbus-launch", "dbus-daemon", "at-spi-bus-laun", "at-spi2-registr"]);

/** The program's own processes among `pids`: itself and WebKit's, not the buses started for it. */
function ownProcesses(pids: string[]): string[] {
  return pids.filter((pid) => {
    try {
      return !SESSION_HELPERS.has(readFileSync(`/proc/${pid}/comm`, "utf8").trim());
    } catch {
      return false; // gone
    }
  });
}

/** Waits until no process of the program carries `entry` in its environment, or until the time is up. */
async function processesGone(entry: string, timeoutMs: number): Promise<void> {
  const deadline = Date.now() + timeoutMs;
  while (ownProcesses(processesWith(entry)).length > 0 && Date.now() < deadline) {
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
}
