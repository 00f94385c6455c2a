// What the listening suite and its benchmark share: the desktop program signed in against a real
// torvel-service, a private PulseAudio server with a "speakers" sink (heard in loopback as the call) and
// a "microphone" recording device fed by the "microphone-feed" sink, and espeak-ng speech played into either.
//
// The page inside the program talks to the API origin it was built with, so torvel-service listens on
// that origin's port (TORVEL_API_BASE of the build, http://localhost:8710 by default).

import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, readFileSync, rmSync } from "node:fs";
import { join } from "node:path";
import { By, type WebElement } from "selenium-webdriver";
import { claimPort } from "./apiPort";
import { Desktop, Display, PulseServer, buildDir, serviceBin, tempDir, waitFor } from "./harness";

export const SESSIONS = "/api/v1/torvel/console/sessions";
const EMAIL = "ines@example.com";
const PASSWORD = "grace-hopper-1906";

export const sleep = (ms: number) => new Promise((r) => setTimeout(r, ms));

/** The API origin the program was built with. */
export function apiOrigin(): string {
  if (process.env.TORVEL_API_BASE) return process.env.TORVEL_API_BASE.replace(/\/+$/, "");
  const cache = join(buildDir, "CMakeCache.txt");
  const line = existsSync(cache) ? readFileSync(cache, "utf8").match(/^TORVEL_API_BASE:\w+=(.*)$/m) : null;
  return (line?.[1] ?? "http://localhost:8710").replace(/\/+$/, "");
}

export interface Line {
  speaker: string;
  message: string;
}

export class ListeningRig {
  private constructor(
    readonly display: Display,
    readonly pulse: PulseServer,
    readonly desktop: Desktop,
    readonly api: string,
    private service: ChildProcess,
    private readonly serviceData: string,
    private readonly speechDir: string,
    private readonly access: string,
    private readonly refresh: string,
    private readonly unlock: () => void,
  ) {}

  static async start(): Promise<ListeningRig> {
    // The service listens on the IPv4 loopback; Node would try "localhost" as ::1 first.
    const url = new URL(apiOrigin());
    if (url.hostname === "localhost") url.hostname = "127.0.0.1";
    const api = url.origin;
    const serviceData = tempDir("listening-service");
    const speechDir = tempDir("listening-speech");
    const env = { ...process.env, TORVEL_PWHASH: "fast" };
    const add = spawnSync(serviceBin, ["user", "add", EMAIL, "--data", serviceData], { input: PASSWORD + "\n", encoding: "utf8", env });
    if (add.status !== 0) throw new Error(`user add failed: ${add.stderr}`);
    // Suites of other working copies on this machine need the same port: take turns.
    const unlock = await claimPort(Number(new URL(api).port || "80"));
    const service = spawnService(api, serviceData);
    const parts: Array<{ stop(): Promise<void> }> = [];
    try {
      await serviceReady(api, service);
      return await ListeningRig.signedIn(api, service, serviceData, speechDir, parts, unlock);
    } catch (error) {
      for (const part of parts.reverse()) await part.stop().catch(() => undefined);
      await stopProcess(service);
      rmSync(serviceData, { recursive: true, force: true });
      rmSync(speechDir, { recursive: true, force: true });
      unlock();
      throw error;
    }
  }

  private static async signedIn(
    api: string,
    service: ChildProcess,
    serviceData: string,
    speechDir: string,
    parts: Array<{ stop(): Promise<void> }>,
    unlock: () => void,
  ): Promise<ListeningRig> {
    const login = await fetch(`${api}/api/v1/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: EMAIL, password: PASSWORD }),
    });
    const tokens = (await login.json()).tokens as { access_token: string; refresh_token: string };

    const display = await Display.start();
    parts.push(display);
    const pulse = await PulseServer.start({ sinks: ["speakers"], microphones: ["microphone"] });
    parts.push(pulse);
    const desktop = await Desktop.start({ display, env: pulse.env });
    parts.push({ stop: () => desktop.quit() });
    const rig = new ListeningRig(display, pulse, desktop, api, service, serviceData, speechDir, tokens.access_token,
      tokens.refresh_token, unlock);
    await rig.signIn(desktop);
    return rig;
  }

  /** Signs a program in the way the sign-in screen leaves it: the token pair in local storage. */
  async signIn(desktop: Desktop): Promise<void> {
    await desktop.driver.executeScript(
      `localStorage.setItem("torvel_tokens_v2", JSON.stringify({ access: arguments[0], refresh: arguments[1] }));`,
      this.access,
      this.refresh,
    );
  }

  /** The user's access token, for pages that call the service themselves. */
  get accessToken(): string {
    return this.access;
  }

  /** Ends every part even when one of them fails to end, so no service is left holding the API port. */
  async stop(): Promise<void> {
    const steps = [
      () => this.desktop.quit(),
      () => this.pulse.stop(),
      () => this.display.stop(),
      () => stopProcess(this.service),
      () => rmSync(this.serviceData, { recursive: true, force: true }),
      () => rmSync(this.speechDir, { recursive: true, force: true }),
      () => this.unlock(),
    ];
    let failure: unknown;
    for (const step of steps) {
      try {
        await step();
      } catch (error) {
        failure ??= error;
      }
    }
    if (failure !== undefined) throw failure;
  }

  /** Stops torvel-service as its user would (SIGTERM); the program and its session stay. */
  async stopService(): Promise<void> {
    await stopProcess(this.service);
  }

  /** Starts torvel-service again on the same address with the same data. */
  async startService(): Promise<void> {
    this.service = spawnService(this.api, this.serviceData);
    await serviceReady(this.api, this.service);
  }

  /** A spoken sentence as a WAV file. */
  speech(name: string, text: string): string {
    const file = join(this.speechDir, `${name}.wav`);
    const r = spawnSync("espeak-ng", ["-v", "en-us+f2", "-s", "130", "-w", file, text], { encoding: "utf8" });
    if (r.status !== 0) throw new Error(`espeak-ng: ${r.stderr}`);
    return file;
  }

  /** The same speech without the synthesiser's trailing silence, so a pause after it is the pause heard. */
  trimmed(file: string): string {
    const out = file.replace(/\.wav$/, "-trimmed.wav");
    const r = spawnSync("sox", ["-R", file, out, "reverse", "silence", "1", "0.01", "0.1%", "reverse"], { encoding: "utf8" });
    if (r.status !== 0) throw new Error(`sox: ${r.stderr}`);
    return out;
  }

  /**
   * The speakers heard by the microphone: what plays into the speakers reaches the microphone's feed
   * `delayMs` later at `gainDb`, a path that keeps its length as a room's does (no rate adjustment).
   * Gives the undo.
   */
  echoSpeakers(delayMs: number, gainDb: number): () => void {
    const loaded = this.pulse.pactl("load-module", "module-loopback", "source=speakers.monitor", "sink=microphone-feed",
      `latency_msec=${delayMs}`, "adjust_time=0", "source_dont_move=true", "sink_dont_move=true");
    if (loaded.status !== 0) throw new Error(`module-loopback: ${loaded.stderr}`);
    const module = loaded.stdout.trim();
    // The loopback's own stream into the microphone's feed carries the gain.
    const inputs = this.pulse.pactl("list", "sink-inputs").stdout.split(/^Sink Input #/m).slice(1);
    const input = inputs.find((block) => new RegExp(`^\\s*Owner Module: ${module}$`, "m").test(block));
    if (!input) throw new Error("the loopback's stream was not found");
    const index = input.split("\n")[0].trim();
    const set = this.pulse.pactl("set-sink-input-volume", index, `${gainDb}dB`);
    if (set.status !== 0) throw new Error(`set-sink-input-volume: ${set.stderr}`);
    return () => void this.pulse.pactl("unload-module", module);
  }

  /** Plays a file into a sink; resolves when it has been played. */
  play(sink: string, file: string): Promise<void> {
    return new Promise((resolve, reject) => {
      const child = spawn("paplay", [`--device=${sink}`, file], { env: { ...process.env, ...this.pulse.env }, stdio: "ignore" });
      child.once("exit", (code) => (code === 0 ? resolve() : reject(new Error(`paplay into ${sink} exited with ${code}`))));
    });
  }

  /** The service's own API with the user's token. */
  async call<T = any>(method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(this.api + path, {
      method,
      headers: { Authorization: `Bearer ${this.access}`, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
    return (await response.json()) as T;
  }

  async newSession(autoAnswer: boolean): Promise<string> {
    const created = await this.call<{ session: { id: string } }>("POST", SESSIONS, {
      title: "Listening check",
      mode: "non-coding",
      language: "en",
      client: "desktop",
      auto_answer: autoAnswer,
    });
    return created.session.id;
  }

  async lines(sessionId: string): Promise<Line[]> {
    return (await this.call<{ transcripts: Line[] }>("GET", `${SESSIONS}/${sessionId}`)).transcripts;
  }

  /** Opens a page route inside the program. */
  async open(route: string): Promise<void> {
    await this.desktop.driver.executeScript(`location.href = arguments[0];`, route);
    await this.desktop.waitForPage();
  }

  find(xpath: string, timeoutMs = 20000): Promise<WebElement> {
    return waitFor(
      `the element ${xpath}`,
      async () => (await this.desktop.driver.findElements(By.xpath(xpath)))[0],
      timeoutMs,
    );
  }

  /** Opens the session's screen and starts listening once the call audio's setup is known. */
  async listenTo(sessionId: string): Promise<void> {
    await this.open(`/session/${sessionId}`);
    const start = await this.find("//button[normalize-space(.)='Start listening']");
    await sleep(1500);
    await start.click();
    try {
      await this.find("//button[normalize-space(.)='Stop listening']");
    } catch (error) {
      const page = await this.desktop.driver.executeScript<string>("return document.body.innerText");
      throw new Error(`${String(error)}; the page said: ${page.slice(0, 1500)}`);
    }
  }
}

function spawnService(api: string, data: string): ChildProcess {
  const port = new URL(api).port || "80";
  const env = { ...process.env, TORVEL_PWHASH: "fast" };
  return spawn(serviceBin, ["serve", "--port", port, "--data", data], { env, stdio: ["ignore", "inherit", "inherit"] });
}

async function serviceReady(api: string, service: ChildProcess): Promise<void> {
  let exited = service.exitCode !== null;
  service.once("exit", () => (exited = true));
  await waitFor(`torvel-service on ${api}`, async () => {
    if (exited) throw new Error(`torvel-service could not listen on ${api}; is another service running there?`);
    return (await fetch(`${api}/api/v1/health`).catch(() => undefined)) !== undefined;
  });
}

async function stopProcess(child: ChildProcess): Promise<void> {
  if (child.exitCode !== null || child.signalCode !== null) return;
  const gone = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  await gone;
}

/** Whether the text holds any of the words as a whole word. */
export const hasAny = (text: string, words: string[]) => {
  const heard = new Set(text.toLowerCase().split(/[^a-z']+/).filter(Boolean));
  return words.some((w) => heard.has(w));
};
