// Builds the benchmark page, opens it in Chromium and prints the cost of one poll's merge and redraw.
// Run: bench/live/run.sh [runs]

import { createServer, type Server } from "node:http";
import { readFile, rm } from "node:fs/promises";
import { join, extname } from "node:path";
import { build } from "vite";
import { afterAll, it } from "vitest";
import { launchBrowser, tempDir } from "../../tests/browser/harness";

const runs = Number(process.env.RUNS ?? 40);
const types: Record<string, string> = { ".html": "text/html", ".js": "text/javascript", ".css": "text/css", ".svg": "image/svg+xml" };
let server: Server | undefined;
let out: string | undefined;

afterAll(async () => {
  server?.close();
  if (out) await rm(out, { recursive: true, force: true });
});

const ms = (value: number) => `${value.toFixed(2)} ms`;

it("live poll: merge and redraw with 2000 lines and 300 answers", async () => {
  out = tempDir("bench-live");
  // The product's build: Vite follows NODE_ENV, which the test runner sets to "test" (React's slow
  // development build).
  process.env.NODE_ENV = "production";
  await build({
    configFile: join(import.meta.dirname, "vite.config.mts"),
    mode: "production",
    build: { outDir: out, emptyOutDir: true },
  });
  server = createServer(async (request, response) => {
    const asked = request.url!.split("?")[0];
    const path = join(out!, asked === "/" ? "index.html" : asked);
    try {
      const body = await readFile(path);
      response.writeHead(200, { "Content-Type": types[extname(path)] ?? "application/octet-stream" }).end(body);
    } catch {
      response.writeHead(404).end();
    }
  });
  await new Promise<void>((resolve) => server!.listen(0, "127.0.0.1", resolve));
  const { port } = server.address() as { port: number };

  const browser = await launchBrowser();
  try {
    const page = await browser.newPage({ viewport: { width: 1280, height: 800 } });
    await page.goto(`http://localhost:${port}/`);
    const result = await page.evaluate((n) => window.runBench(n), runs) as any;
    console.log(`live first draw of the session: ${ms(result.firstDraw)} (${result.answersShown} answer cards)`);
    for (const [name, figures] of [["nothing new", result.unchanged], ["one new line, every other poll a new answer", result.growing]] as const) {
      console.log(
        `live poll, ${name}: ${ms(figures.total)} median, ${ms(figures.totalP95)} p95 (${runs} polls); ` +
          `of it merge ${ms(figures.merge)}, React render ${ms(figures.render)}, style and layout ${ms(figures.layout)}`,
      );
    }
  } finally {
    await browser.close();
  }
});
