// The long interview's live session in headless Chromium against a real torvel-service, beside the
// desktop program's figure: main-thread work per 2 s poll with nothing new and with a new line before every
// poll, read from Chromium's own counters (Performance.getMetrics: task time, split into script, style
// recalculation and layout; painting and compositing are the remainder).
// Run: bench/lightness/run.sh (both), or bench/lightness/run.sh chromium

import type { Browser, CDPSession } from "playwright-core";
import { afterAll, beforeAll, it } from "vitest";
import { ServedPage, launchBrowser, newContext, type ServiceTokens } from "../../tests/browser/harness";

const LINES = Number(process.env.LINES ?? 2000);
const ANSWERS = Number(process.env.ANSWERS ?? 300);
const POLLS = Number(process.env.POLLS ?? 30);
const POLL_MS = 2000;
const SESSIONS = "/api/v1/torvel/console/sessions";
const USER = { email: "bench@example.com", password: "lightness-bench-2026" };

const sleep = (ms: number) => new Promise((resolve) => setTimeout(resolve, ms));

let served: ServedPage;
let browser: Browser;
let tokens: ServiceTokens;
let access = "";
let refresh = "";

const call = <T = any>(method: string, path: string, body?: unknown) => served.api<T>(tokens, method, path, body);

beforeAll(async () => {
  served = await ServedPage.start();
  served.addUser(USER.email, USER.password);
  tokens = await served.signIn(USER);
  ({ access_token: access, refresh_token: refresh } = tokens);
  browser = await launchBrowser();
}, 180_000);

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

const METRICS = ["TaskDuration", "ScriptDuration", "RecalcStyleDuration", "LayoutDuration"] as const;
type Metrics = Record<(typeof METRICS)[number], number>;

async function metrics(cdp: CDPSession): Promise<Metrics> {
  const { metrics: all } = (await cdp.send("Performance.getMetrics")) as { metrics: { name: string; value: number }[] };
  const pick = (name: string) => all.find((metric) => metric.name === name)?.value ?? 0;
  return Object.fromEntries(METRICS.map((name) => [name, pick(name)])) as Metrics;
}

/** Milliseconds per poll of each counter between two readings. */
function perPoll(from: Metrics, to: Metrics, polls: number): string {
  const ms = (name: keyof Metrics) => ((to[name] - from[name]) * 1000) / polls;
  const task = ms("TaskDuration");
  const parts = ms("ScriptDuration") + ms("RecalcStyleDuration") + ms("LayoutDuration");
  return `${task.toFixed(1)} ms (script ${ms("ScriptDuration").toFixed(1)}, style ${ms("RecalcStyleDuration").toFixed(1)}, layout ${ms("LayoutDuration").toFixed(1)}, other ${(task - parts).toFixed(1)})`;
}

async function measure(cdp: CDPSession, during: () => Promise<void>): Promise<string> {
  const before = await metrics(cdp);
  const from = Date.now();
  await during();
  const after = await metrics(cdp);
  return perPoll(before, after, (Date.now() - from) / POLL_MS);
}

it("main-thread work per poll in Chromium", async () => {
  const { session } = await call<{ session: { id: string } }>("POST", SESSIONS, {
    title: "Lightness check",
    mode: "non-coding",
    language: "en",
    client: "web",
    auto_answer: false,
  });
  const ids: string[] = [];
  for (let i = 0; i < LINES; i++) {
    const speaker = i % 2 ? "user" : "interviewer";
    const text = speaker === "interviewer" ? `Question ${i}: how would you design a rate limiter for service ${i}?` : `I would start with a token bucket per client, line ${i}.`;
    const posted = await call<{ transcript: { id: string } }>("POST", `${SESSIONS}/${session.id}/transcript`, { speaker, text, answer: "auto" });
    if (speaker === "interviewer") ids.push(posted.transcript.id);
  }
  for (let i = 0; i < ANSWERS; i++) await call("POST", `${SESSIONS}/${session.id}/answer`, { transcript_id: ids[i] });

  const context = await newContext(browser, { serviceWorkers: "block", viewport: { width: 1280, height: 800 } });
  await context.addInitScript((pair) => {
    localStorage.setItem("torvel_tokens_v2", JSON.stringify(pair));
  }, { access, refresh });
  const page = await context.newPage();
  await page.goto(served.url(`/session/${session.id}`));
  await page.locator("li.tv-live-line").first().waitFor({ timeout: 60_000 });
  await sleep(6000);
  const cdp = await context.newCDPSession(page);
  await cdp.send("Performance.enable", { timeDomain: "threadTicks" });

  const quiet = await measure(cdp, () => sleep(POLLS * POLL_MS));
  const newLine = await measure(cdp, async () => {
    for (let i = 0; i < POLLS; i++) {
      const next = Date.now() + POLL_MS;
      await call("POST", `${SESSIONS}/${session.id}/transcript`, { speaker: "interviewer", text: `And one more thing, number ${i}?`, answer: "auto" });
      await sleep(Math.max(0, next - Date.now()));
    }
  });
  const shown = await page.locator("li.tv-live-line").count();
  if (shown !== LINES + POLLS) throw new Error(`the page shows ${shown} lines, not ${LINES + POLLS}`);
  console.log(`Chromium main-thread work per ${POLL_MS / 1000} s poll at ${LINES} lines / ${ANSWERS} answers: ${quiet} with nothing new; ${newLine} with a new line every poll`);
  await context.close();
}, 1800_000);
