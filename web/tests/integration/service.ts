// Starts a real torvel-service for one test file: a free port, a temporary data directory, short-lived
// access tokens and cheap password hashing, and stops it again.
import { spawn, type ChildProcess } from "node:child_process";
import { accessSync, constants, mkdtempSync, rmSync } from "node:fs";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

export interface RunningService {
  base: string;
  port: number;
  dataDir: string;
  addUser(email: string, password: string): Promise<void>;
  /** Gives the user a CV from a text file, the way an administrator would. */
  addCv(email: string, file: string, title: string, primary: boolean): Promise<void>;
  stop(): Promise<void>;
}

export interface ServiceOptions {
  /** Lifetime of access tokens, in seconds. */
  accessTtlSeconds?: number;
}

function serviceBinary(): string {
  const bin = process.env.TORVEL_SERVICE_BIN;
  if (!bin) throw new Error("TORVEL_SERVICE_BIN must name the torvel-service executable");
  try {
    accessSync(bin, constants.X_OK);
  } catch {
    throw new Error(`torvel-service is not built: ${bin} is missing or not executable`);
  }
  return bin;
}

function freePort(): Promise<number> {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once("error", reject);
    server.listen(0, "127.0.0.1", () => {
      const address = server.address();
      server.close(() => (typeof address === "object" && address ? resolve(address.port) : reject(new Error("no port"))));
    });
  });
}

function run(args: string[], env: NodeJS.ProcessEnv, input: string): Promise<void> {
  return new Promise((resolve, reject) => {
    const child = spawn(serviceBinary(), args, { env, stdio: ["pipe", "ignore", "pipe"] });
    let stderr = "";
    child.stderr.on("data", (chunk) => (stderr += chunk));
    child.once("error", reject);
    child.once("exit", (code) =>
      code === 0 ? resolve() : reject(new Error(`torvel-service ${args.join(" ")} exited ${code}: ${stderr}`)),
    );
    child.stdin.end(input);
  });
}

/** Resolves true once the service answers, false when it exited because the port was taken. */
async function waitUntilServing(base: string, child: ChildProcess, stderr: () => string): Promise<boolean> {
  const deadline = Date.now() + 60_000;
  while (Date.now() < deadline) {
    if (child.exitCode !== null || child.signalCode !== null) {
      if (stderr().includes("cannot listen")) return false;
      throw new Error(`torvel-service exited (${child.exitCode ?? child.signalCode}): ${stderr()}`);
    }
    try {
      await fetch(`${base}/torvel`);
      return true;
    } catch {
      await new Promise((resolve) => setTimeout(resolve, 100));
    }
  }
  child.kill("SIGKILL");
  throw new Error(`torvel-service did not start within 60 s: ${stderr()}`);
}

export async function startService(options: ServiceOptions = {}): Promise<RunningService> {
  serviceBinary();
  const dataDir = mkdtempSync(join(tmpdir(), "torvel-page-it-"));
  const env: NodeJS.ProcessEnv = {
    ...process.env,
    TORVEL_PWHASH: "fast",
    TORVEL_ACCESS_TTL: String(options.accessTtlSeconds ?? 900),
    XDG_DATA_HOME: dataDir,
  };
  // Another process may take the port between probing and binding: try a few.
  for (let attempt = 0; attempt < 5; attempt++) {
    const port = await freePort();
    const child = spawn(serviceBinary(), ["serve", "--port", String(port), "--data", dataDir], {
      env,
      stdio: ["ignore", "ignore", "pipe"],
    });
    let stderr = "";
    child.stderr!.on("data", (chunk) => (stderr += chunk));
    child.once("error", (error) => (stderr += String(error)));
    const base = `http://127.0.0.1:${port}`;
    let serving: boolean;
    try {
      serving = await waitUntilServing(base, child, () => stderr);
    } catch (error) {
      rmSync(dataDir, { recursive: true, force: true });
      throw error;
    }
    if (!serving) continue;
    return {
      base,
      port,
      dataDir,
      addUser: (email, password) => run(["user", "add", email, "--data", dataDir], env, `${password}\n`),
      addCv: (email, file, title, primary) =>
        run(["cv", "add", email, file, "--title", title, ...(primary ? ["--primary"] : []), "--data", dataDir], env, ""),
      stop: async () => {
        if (child.exitCode === null && child.signalCode === null) {
          const exited = new Promise((resolve) => child.once("exit", resolve));
          child.kill("SIGTERM");
          const stubborn = setTimeout(() => child.kill("SIGKILL"), 5000);
          await exited;
          clearTimeout(stubborn);
        }
        rmSync(dataDir, { recursive: true, force: true });
      },
    };
  }
  rmSync(dataDir, { recursive: true, force: true });
  throw new Error("torvel-service could not bind a free port");
}
