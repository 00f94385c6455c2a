// torvel-service for the desktop suites. The page inside the program talks to the API origin fixed when
// the build was configured (TORVEL_API_BASE), so the service must listen on that very port. Every suite
// that needs it takes the lock file /tmp/torvel-api-<port>.lock first, so suites of different working
// copies on one machine take turns instead of answering each other's requests.

import { spawn, spawnSync, type ChildProcess } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { buildDir, serviceBin, tempDir, waitFor } from "./harness";

/** The API origin the embedded page was built for. */
export function builtApiOrigin(): URL {
  const cache = readFileSync(join(buildDir, "CMakeCache.txt"), "utf8");
  const value = /^TORVEL_API_BASE:[A-Z]+=(.*)$/m.exec(cache)?.[1]?.trim();
  if (!value) throw new Error(`TORVEL_API_BASE is not in ${buildDir}/CMakeCache.txt`);
  return new URL(value);
}

/** Holds an exclusive lock on a file until released (or until this process ends). */
export async function lockFile(path: string): Promise<() => void> {
  const holder = spawn("flock", ["-x", path, "sh", "-c", "echo locked; exec cat >/dev/null"], {
    stdio: ["pipe", "pipe", "inherit"],
  });
  await new Promise<void>((resolve, reject) => {
    holder.stdout!.on("data", (chunk) => String(chunk).includes("locked") && resolve());
    holder.once("exit", (code) => reject(new Error(`flock exited with ${code}`)));
  });
  return () => holder.stdin!.end();
}

function portFree(port: number): Promise<boolean> {
  return new Promise((resolve) => {
    const probe = createServer();
    probe.once("error", () => resolve(false));
    probe.listen(port, "127.0.0.1", () => probe.close(() => resolve(true)));
  });
}

/**
 * Takes the machine-wide lock of a port and waits until nothing listens there any more (a service of
 * the previous suite may still be on its way out). Gives the release of the lock.
 */
export async function claimPort(port: number): Promise<() => void> {
  const unlock = await lockFile(join(tmpdir(), `torvel-api-${port}.lock`));
  try {
    await waitFor(`port ${port} to be free (the page's API origin; is a torvel-service running there?)`, () =>
      portFree(port), 300_000);
    return unlock;
  } catch (error) {
    unlock();
    throw error;
  }
}

/** The port of an http(s) origin. */
export function portOf(origin: string | URL): number {
  const url = new URL(origin);
  return Number(url.port || (url.protocol === "https:" ? 443 : 80));
}

/** torvel-service on the page's own API port, with a temporary data directory. */
export class PagesService {
  private constructor(
    readonly origin: string,
    readonly dataDir: string,
    private readonly proc: ChildProcess,
    private readonly unlock: () => void,
  ) {}

  /** `env`: extra environment of the service (a chat endpoint, for example). */
  static async start(env: Record<string, string> = {}): Promise<PagesService> {
    const api = builtApiOrigin();
    const port = Number(api.port || (api.protocol === "https:" ? 443 : 80));
    if (api.hostname !== "localhost" && api.hostname !== "127.0.0.1") {
      throw new Error(`this build's page talks to ${api.origin}, not to a local torvel-service`);
    }
    const unlock = await claimPort(port);
    try {
      const dataDir = tempDir("live-service");
      const proc = spawn(serviceBin, ["serve", "--port", String(port), "--data", dataDir], {
        env: { ...process.env, TORVEL_PWHASH: "fast", ...env },
        stdio: ["ignore", "ignore", "inherit"],
      });
      const service = new PagesService(`http://127.0.0.1:${port}`, dataDir, proc, unlock);
      await waitFor("torvel-service", async () => {
        if (proc.exitCode !== null) throw new Error(`torvel-service exited with ${proc.exitCode}`);
        return (await fetch(`${service.origin}/api/v1/health`).catch(() => undefined)) !== undefined;
      });
      return service;
    } catch (error) {
      unlock();
      throw error;
    }
  }

  /** One JSON request to the service's API with the user's access token; a failure throws with its body. */
  async api<T = any>(tokens: { access_token: string }, method: string, path: string, body?: unknown): Promise<T> {
    const response = await fetch(this.origin + path, {
      method,
      headers: { Authorization: `Bearer ${tokens.access_token}`, "Content-Type": "application/json" },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
    return (await response.json()) as T;
  }

  addUser(email: string, password: string): void {
    const result = spawnSync(serviceBin, ["user", "add", email, "--data", this.dataDir], {
      input: password + "\n",
      encoding: "utf8",
      env: { ...process.env, TORVEL_PWHASH: "fast" },
    });
    if (result.status !== 0) throw new Error(`user add failed: ${result.stderr}`);
  }

  async stop(): Promise<void> {
    if (this.proc.exitCode === null && this.proc.signalCode === null) {
      await new Promise<void>((resolve) => {
        const timer = setTimeout(() => this.proc.kill("SIGKILL"), 5000);
        this.proc.once("exit", () => {
          clearTimeout(timer);
          resolve();
        });
        this.proc.kill("SIGTERM");
      });
    }
    this.unlock();
    rmSync(this.dataDir, { recursive: true, force: true });
  }
}
