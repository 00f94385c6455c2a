// Back-to-back requests on one kept-alive connection to torvel-service: the time of each from the request
// written to the whole response read. Node's own HTTP client, one socket, a signed-in session read (a JSON
// answer like the page's polls). Run: bench/service/run.sh [requests]
import { spawn, spawnSync } from "node:child_process";
import { mkdtempSync, rmSync } from "node:fs";
import http from "node:http";
import { createServer } from "node:net";
import { tmpdir } from "node:os";
import { join } from "node:path";

const bin = process.env.TORVEL_SERVICE_BIN;
const count = Number(process.env.REQUESTS ?? 300);
const env = { ...process.env, TORVEL_PWHASH: "fast" };

const port = await new Promise((resolve) => {
  const probe = createServer().listen(0, "127.0.0.1", () => {
    const { port } = probe.address();
    probe.close(() => resolve(port));
  });
});
const data = mkdtempSync(join(tmpdir(), "torvel-requests-"));
spawnSync(bin, ["user", "add", "bench@example.org", "--data", data], { input: "bench-password-1\n", env });
const service = spawn(bin, ["serve", "--port", String(port), "--data", data], { env, stdio: "ignore" });
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

function request(method, path, body, token) {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const req = http.request(
      { host: "127.0.0.1", port, method, path, agent, headers: { "Content-Type": "application/json", ...(token ? { Authorization: `Bearer ${token}` } : {}) } },
      (res) => {
        let text = "";
        res.on("data", (c) => (text += c));
        res.on("end", () => resolve({ status: res.statusCode, body: text, ms: Number(process.hrtime.bigint() - started) / 1e6 }));
      },
    );
    req.on("error", reject);
    req.end(body === undefined ? undefined : JSON.stringify(body));
  });
}

try {
  for (let i = 0; ; i++) {
    try {
      await request("GET", "/api/v1/health");
      break;
    } catch (error) {
      if (i > 200) throw error;
      await new Promise((r) => setTimeout(r, 50));
    }
  }
  const login = await request("POST", "/api/v1/auth/login", { email: "bench@example.org", password: "bench-password-1" });
  const token = JSON.parse(login.body).tokens.access_token;
  const created = await request("POST", "/api/v1/torvel/console/sessions", { title: "Bench", mode: "non-coding", language: "en" }, token);
  const id = JSON.parse(created.body).session.id;
  const times = [];
  for (let i = 0; i < count; i++) {
    const r = await request("GET", `/api/v1/torvel/console/sessions/${id}`, undefined, token);
    if (r.status !== 200) throw new Error(`status ${r.status}`);
    times.push(r.ms);
  }
  times.sort((a, b) => a - b);
  const at = (q) => times[Math.min(times.length - 1, Math.floor(q * times.length))].toFixed(2);
  const stalls = times.filter((t) => t >= 30).length;
  console.log(`${count} back-to-back session reads on one connection: p50 ${at(0.5)} ms, p90 ${at(0.9)} ms, max ${at(1)} ms, ${stalls} of ${count} at 30 ms or more`);
} finally {
  agent.destroy();
  service.kill("SIGTERM");
  await new Promise((r) => service.once("exit", r));
  rmSync(data, { recursive: true, force: true });
}
