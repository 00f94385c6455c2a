// Browser harness: torvel-service on a free port serving a page built for that port, and Debian's
// Chromium driven by playwright-core. Every suite starts what it needs in beforeAll and stops it again.

import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { existsSync, rmSync } from "node:fs";
import { join } from "node:path";
import { inflateSync } from "node:zlib";
import { freePort, stopProcess, tempDir, waitFor } from "../common/processes";
import { chromium, type Browser, type BrowserContext, type BrowserContextOptions, type Page } from "playwright-core";

export const serviceBin =
  process.env.TORVEL_SERVICE_BIN ?? join(import.meta.dirname, "../../build/service/torvel-service");
export const webSource = process.env.TORVEL_WEB_SRC ?? join(import.meta.dirname, "../../web");
export const chromiumPath = process.env.TORVEL_CHROMIUM ?? "/usr/bin/chromium";

export { freePort, tempDir, waitFor };
const stop = stopProcess;

function run(command: string, args: string[], options: { cwd?: string; env?: NodeJS.ProcessEnv; input?: string }): Promise<string> {
  return new Promise((resolve, reject) => {
    const child = spawn(command, args, { cwd: options.cwd, env: options.env, stdio: ["pipe", "pipe", "pipe"] });
    let output = "";
    child.stdout.on("data", (chunk) => (output += chunk));
    child.stderr.on("data", (chunk) => (output += chunk));
    child.once("error", reject);
    child.once("exit", (code) =>
      code === 0 ? resolve(output) : reject(new Error(`${command} ${args.join(" ")} exited with ${code}:\n${output}`)),
    );
    child.stdin.end(options.input ?? "");
  });
}

export interface ServiceTokens {
  access_token: string;
  refresh_token: string;
}

/** torvel-service on a free port, serving a page whose API and website origin is that service. */
export class ServedPage {
  private proc: ChildProcess | undefined;

  private constructor(
    readonly port: number,
    readonly dataDir: string,
    readonly webDir: string,
    /** Extra environment of the service (a chat endpoint, for example). */
    private readonly env: Record<string, string> = {},
  ) {}

  get origin(): string {
    return `http://localhost:${this.port}`;
  }

  url(path: string): string {
    return this.origin + path;
  }

  /**
   * The same address for this process's own requests, by number: Chromium always knows localhost, but
   * Node asks the system's resolver, and a bare Debian root has no /etc/hosts to answer it.
   */
  direct(path: string): string {
    return `http://127.0.0.1:${this.port}${path}`;
  }

  static async start(env: Record<string, string> = {}): Promise<ServedPage> {
    if (!existsSync(serviceBin)) throw new Error(`torvel-service is not built at ${serviceBin}`);
    const served = new ServedPage(await freePort(), tempDir("service"), tempDir("web"), env);
    try {
      // The service holds the port from here on; the page is built into its web directory afterwards,
      // which it reads on every request.
      await served.startService();
      await run(join(webSource, "node_modules/.bin/vite"), ["build", "--logLevel", "error"], {
        cwd: webSource,
        env: {
          ...process.env,
          TORVEL_WEB_OUT: served.webDir,
          VITE_API_BASE: served.origin,
          VITE_WEBSITE_BASE: served.origin,
        },
      });
      return served;
    } catch (error) {
      await served.stop();
      throw error;
    }
  }

  /** Starts (or starts again) the service on the same port with the same data. */
  async startService(): Promise<void> {
    if (this.proc) throw new Error("the service is already running");
    let log = "";
    const proc = spawn(
      serviceBin,
      ["serve", "--port", String(this.port), "--data", this.dataDir, "--web", this.webDir],
      { env: { ...process.env, TORVEL_PWHASH: "fast", ...this.env }, stdio: ["ignore", "pipe", "pipe"] },
    );
    proc.stdout!.on("data", (chunk) => (log += chunk));
    proc.stderr!.on("data", (chunk) => (log += chunk));
    this.proc = proc;
    await waitFor(`torvel-service on port ${this.port}`, async () => {
      if (proc.exitCode !== null) throw new Error(`torvel-service exited with ${proc.exitCode}: ${log}`);
      return (await fetch(this.direct("/api/v1/health")).catch(() => undefined)) !== undefined;
    });
  }

  async stopService(): Promise<void> {
    await stop(this.proc);
    this.proc = undefined;
  }

  /** Creates an account through the command line, as an operator would. */
  addUser(email: string, password: string): void {
    const result = spawnSync(serviceBin, ["user", "add", email, "--data", this.dataDir], {
      input: password + "\n",
      encoding: "utf8",
      env: { ...process.env, TORVEL_PWHASH: "fast" },
    });
    if (result.status !== 0) throw new Error(`user add failed: ${result.stderr}`);
  }

  /** Adds a CV to an account through the command line, as an administrator would. */
  addCv(email: string, file: string, title: string, primary = false): void {
    const args = ["cv", "add", email, file, "--title", title, "--data", this.dataDir];
    const result = spawnSync(serviceBin, primary ? [...args, "--primary"] : args, {
      encoding: "utf8",
      env: { ...process.env, TORVEL_PWHASH: "fast" },
    });
    if (result.status !== 0) throw new Error(`cv add failed: ${result.stderr}`);
  }

  /** Signs in through the service's API and gives the token pair, as the sign-in screen receives it. */
  async signIn(user: { email: string; password: string }): Promise<ServiceTokens> {
    const response = await fetch(this.direct("/api/v1/auth/login"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(user),
    });
    if (!response.ok) throw new Error(`sign-in failed: ${response.status} ${await response.text()}`);
    return ((await response.json()) as { tokens: ServiceTokens }).tokens;
  }

  /** One JSON request to the service's API with the user's access token; a failure throws with its body. */
  async api<T = any>(tokens: ServiceTokens, method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(this.direct(path), {
      method,
      headers: { Authorization: `Bearer ${tokens.access_token}`, "Content-Type": "application/json" },
      body: body === undefined ? (method === "GET" ? undefined : "{}") : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
    return (await response.json()) as T;
  }

  async stop(): Promise<void> {
    await this.stopService();
    rmSync(this.dataDir, { recursive: true, force: true });
    rmSync(this.webDir, { recursive: true, force: true });
  }
}

/** Headless Chromium with the flags this machine needs; every launch gets a fresh profile. */
export function launchBrowser(): Promise<Browser> {
  return chromium.launch({
    executablePath: chromiumPath,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
      // Outside hosts (the font service) cannot be reached from here: let their lookups fail at once
      // instead of after a resolver timeout.
      "--host-resolver-rules=MAP * ~NOTFOUND, EXCLUDE localhost",
    ],
  });
}

/** A context whose console messages are collected, for the worker's registration lines. */
export async function newContext(browser: Browser, options: BrowserContextOptions = {}): Promise<BrowserContext> {
  return browser.newContext({ viewport: { width: 1000, height: 760 }, ...options });
}

export function collectConsole(page: Page): string[] {
  const lines: string[] = [];
  page.on("console", (message) => lines.push(`${message.type()}: ${message.text()}`));
  return lines;
}

/** The colour of one pixel of a PNG screenshot clipped to a single pixel. */
export function onePixel(png: Buffer): [number, number, number] {
  let pos = 8;
  let colourType = -1;
  const data: Buffer[] = [];
  while (pos < png.length) {
    const length = png.readUInt32BE(pos);
    const type = png.toString("latin1", pos + 4, pos + 8);
    const body = png.subarray(pos + 8, pos + 8 + length);
    if (type === "IHDR") {
      if (body.readUInt32BE(0) !== 1 || body.readUInt32BE(4) !== 1 || body[8] !== 8) throw new Error("not a 1×1 8-bit PNG");
      colourType = body[9];
    } else if (type === "IDAT") data.push(body);
    pos += 12 + length;
  }
  if (colourType !== 2 && colourType !== 6) throw new Error(`unexpected PNG colour type ${colourType}`);
  // One pixel in one row: every filter type leaves the bytes as they are (no neighbours to add).
  const raw = inflateSync(Buffer.concat(data));
  return [raw[1], raw[2], raw[3]];
}

export async function pixel(page: Page, x: number, y: number): Promise<[number, number, number]> {
  return onePixel(await page.screenshot({ clip: { x, y, width: 1, height: 1 }, animations: "disabled" }));
}
