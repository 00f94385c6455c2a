// Answers from a model server as the user sees them, in Chromium against a real torvel-service whose chat
// endpoint is a stand-in streaming like a real server. Run: bench/streaming/run.sh [questions]

import type { CDPSession, Page } from "playwright-core";
import { afterAll, it } from "vitest";
import { ChatStandIn, standInAnswer, standInToken } from "../../tests/common/chatStandIn";
import { ServedPage, launchBrowser } from "../../tests/browser/harness";

const questions = Number(process.env.QUESTIONS ?? 8);
const SESSIONS = "/api/v1/torvel/console/sessions";
const ADA = { email: "ada@example.com", password: "analytical-engine-1843" };
// 120-200 tokens, the same lengths on every run.
const lengthOf = (i: number) => 120 + ((i * 37) % 81);

let standIn: ChatStandIn | undefined;
let served: ServedPage | undefined;

afterAll(async () => {
  await served?.stop();
  await standIn?.stop();
});

declare global {
  interface Window {
    __watch?: { first: string; whole: string; firstAt?: number; wholeAt?: number };
  }
}

/** Has the page note, at each change of its document, when the answer's first words and its whole text show. */
async function watch(page: Page, selector: string, first: string, whole: string): Promise<void> {
  await page.evaluate(
    ([selector, first, whole]) => {
      const watched = { first, whole } as NonNullable<Window["__watch"]>;
      window.__watch = watched;
      const check = () => {
        const body = document.querySelector(selector) as HTMLElement | null;
        if (!body) return;
        const text = body.innerText;
        if (watched.firstAt === undefined && text.includes(watched.first)) watched.firstAt = Date.now();
        if (watched.wholeAt === undefined && text.trim() === watched.whole && !body.closest(".writing")) {
          watched.wholeAt = Date.now();
          observer.disconnect();
        }
      };
      const observer = new MutationObserver(check);
      observer.observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
      check();
    },
    [selector, first, whole] as const,
  );
}

const noted = (page: Page) => page.evaluate(() => ({ firstAt: window.__watch?.firstAt, wholeAt: window.__watch?.wholeAt }));

/** Busy time of the page's main thread (script, style, layout, paint), in seconds, and its parts. */
async function busy(cdp: CDPSession): Promise<Record<string, number>> {
  const { metrics } = await cdp.send("Performance.getMetrics");
  const of = (name: string) => metrics.find((m: { name: string }) => m.name === name)?.value ?? 0;
  return {
    task: of("TaskDuration"),
    script: of("ScriptDuration"),
    style: of("RecalcStyleDuration"),
    layout: of("LayoutDuration"),
  };
}
const PARTS = ["task", "script", "style", "layout"] as const;

const median = (values: number[]) => {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.floor(sorted.length / 2)];
};
const range = (values: number[]) => `median ${median(values)} ms (${Math.min(...values)} to ${Math.max(...values)})`;

it("streaming: first words and whole answers on screen", async () => {
  // The product's build: Vite follows NODE_ENV, which the test runner sets to "test" (React's slow
  // development build).
  process.env.NODE_ENV = "production";
  standIn = await ChatStandIn.start({ firstTokenMs: 400, tokensPerSecond: 25, tokens: lengthOf });
  served = await ServedPage.start({ TORVEL_CHAT_URL: standIn.url, TORVEL_CHAT_MODEL: "stand-in" });
  served.addUser(ADA.email, ADA.password);
  const tokens = await served.signIn(ADA);
  const { session } = await served.api(tokens, "POST", SESSIONS, { title: "Bench", client: "web", auto_answer: true });

  const browser = await launchBrowser();
  try {
    const context = await browser.newContext({ serviceWorkers: "block", viewport: { width: 1280, height: 800 } });
    await context.addInitScript((pair) => {
      localStorage.setItem("torvel_tokens_v2", JSON.stringify({ access: pair.access_token, refresh: pair.refresh_token }));
    }, tokens);
    const main = await context.newPage();
    await main.goto(served.url(`/session/${session.id}`));
    await main.getByText("Torvel suggests").waitFor();
    const panel = await context.newPage();
    await panel.goto(served.url(`/panel/${session.id}`));
    await panel.getByText("The next answer appears here.").waitFor();
    const cdp = { main: await context.newCDPSession(main), panel: await context.newCDPSession(panel) };
    // CPU time of the pages' processes (both windows), as the system counts it.
    const system = await browser.newBrowserCDPSession();
    const rendererCpu = async () => {
      const { processInfo } = await system.send("SystemInfo.getProcessInfo");
      return processInfo.filter((p: { type: string }) => p.type === "renderer").reduce((sum: number, p: { cpuTime: number }) => sum + p.cpuTime, 0);
    };
    let rendererCpuMs = 0;
    // The same pages with nothing arriving (the clock ticks, nothing else), for comparison.
    const idleFrom = await rendererCpu();
    const idleStart = Date.now();
    await main.waitForTimeout(10_000);
    const idleShare = ((await rendererCpu()) - idleFrom) * 1000 / (Date.now() - idleStart);
    for (const c of Object.values(cdp)) await c.send("Performance.enable");
    await main.waitForTimeout(3000);

    const first = { main: [] as number[], panel: [] as number[] };
    const whole = { main: [] as number[], panel: [] as number[] };
    const busyMs = {
      main: { task: 0, script: 0, style: 0, layout: 0 } as Record<string, number>,
      panel: { task: 0, script: 0, style: 0, layout: 0 } as Record<string, number>,
    };
    let streamingMs = 0;
    for (let q = 0; q < questions; q++) {
      const answer = standInAnswer(q, lengthOf(q));
      await watch(main, "article.tv-answer.latest .tv-answer-body", standInToken(q, 0), answer);
      await watch(panel, ".tv-float-answer", standInToken(q, 0), answer);
      const before = { main: await busy(cdp.main), panel: await busy(cdp.panel) };
      const cpuBefore = await rendererCpu();
      const postedAt = Date.now();
      await served.api(tokens, "POST", `${SESSIONS}/${session.id}/transcript`, {
        speaker: "interviewer",
        text: `Question ${q}: tell me about a migration you led?`,
        answer: "auto",
      });
      const deadline = Date.now() + 30_000;
      let seen = { main: await noted(main), panel: await noted(panel) };
      while ((seen.main.wholeAt === undefined || seen.panel.wholeAt === undefined) && Date.now() < deadline) {
        await main.waitForTimeout(100);
        seen = { main: await noted(main), panel: await noted(panel) };
      }
      const streamed = standIn.answers.filter((a) => a.text === answer).pop();
      if (!streamed?.lastTokenAt || !seen.main.wholeAt || !seen.panel.wholeAt || !seen.main.firstAt || !seen.panel.firstAt)
        throw new Error(`question ${q}: the answer did not reach both windows within 30 s`);
      const elapsed = Math.max(seen.main.wholeAt, seen.panel.wholeAt) - postedAt;
      rendererCpuMs += ((await rendererCpu()) - cpuBefore) * 1000;
      for (const window of ["main", "panel"] as const) {
        const after = await busy(cdp[window]);
        for (const part of PARTS) busyMs[window][part] += (after[part] - before[window][part]) * 1000;
      }
      streamingMs += elapsed;
      first.main.push(seen.main.firstAt - postedAt);
      first.panel.push(seen.panel.firstAt - postedAt);
      whole.main.push(seen.main.wholeAt - streamed.lastTokenAt);
      whole.panel.push(seen.panel.wholeAt - streamed.lastTokenAt);
      await main.waitForTimeout(1000);
    }
    console.log(`streaming: ${questions} answers of 120-200 tokens, first token after 400 ms, then 25 tokens/s`);
    console.log(`streaming: line posted -> first words on screen, main window: ${range(first.main)}`);
    console.log(`streaming: line posted -> first words on screen, answers page: ${range(first.panel)}`);
    console.log(`streaming: endpoint's last token -> whole answer on screen, main window: ${range(whole.main)}`);
    console.log(`streaming: endpoint's last token -> whole answer on screen, answers page: ${range(whole.panel)}`);
    const pct = (ms: number) => `${((100 * ms) / streamingMs).toFixed(2)} %`;
    console.log(
      `streaming: CPU of the pages' processes while answers arrive, both windows: ${pct(rendererCpuMs)} of a core ` +
        `(${(100 * idleShare).toFixed(2)} % with nothing arriving)`,
    );
    for (const window of ["main", "panel"] as const) {
      const b = busyMs[window];
      console.log(
        `streaming: main-thread task time while answers arrive, ${window === "main" ? "main window" : "answers page"}: ` +
          `${pct(b.task)} of a core (script ${pct(b.script)}, style ${pct(b.style)}, layout ${pct(b.layout)}; ${(streamingMs / 1000).toFixed(1)} s)`,
      );
    }
  } finally {
    await browser.close();
  }
});
