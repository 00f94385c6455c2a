// Answers written while they are read, in Chromium against a real torvel-service whose chat endpoint is a
// stand-in streaming like a model server: the first words are on screen, in the live screen and in the
// answers page, before the endpoint has sent its last token, and the whole answer follows.

import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ChatStandIn, standInAnswer, standInToken } from "../common/chatStandIn";
import { ServedPage, launchBrowser, newContext } from "./harness";

const ADA = { email: "ada@example.com", password: "analytical-engine-1843" };
const SESSIONS = "/api/v1/torvel/console/sessions";
const TOKENS = 60;

let standIn: ChatStandIn;
let served: ServedPage;
let browser: Browser;
let context: BrowserContext;

beforeAll(async () => {
  standIn = await ChatStandIn.start({ firstTokenMs: 400, tokensPerSecond: 25, tokens: () => TOKENS });
  served = await ServedPage.start({ TORVEL_CHAT_URL: standIn.url, TORVEL_CHAT_MODEL: "stand-in" });
  served.addUser(ADA.email, ADA.password);
  const tokens = await served.signIn(ADA);
  browser = await launchBrowser();
  context = await newContext(browser, { serviceWorkers: "block", viewport: { width: 1280, height: 800 } });
  await context.addInitScript((pair) => {
    localStorage.setItem("torvel_tokens_v2", JSON.stringify({ access: pair.access_token, refresh: pair.refresh_token }));
  }, tokens);
});

afterAll(async () => {
  await context?.close();
  await browser?.close();
  await served?.stop();
  await standIn?.stop();
});

describe("an answer streamed from a model server", () => {
  it("shows its first words in both windows before the endpoint has finished, marked as being written, then the whole answer", async () => {
    const tokens = await served.signIn(ADA);
    const { session } = await served.api(tokens, "POST", SESSIONS, { title: "Streaming", client: "web", auto_answer: true });
    const main: Page = await context.newPage();
    const reads: string[] = [];
    main.on("request", (request) => {
      const path = new URL(request.url()).pathname;
      if (request.method() === "GET" && path === `${SESSIONS}/${session.id}`) reads.push(path);
    });
    await main.goto(served.url(`/session/${session.id}`));
    await main.locator(".tv-live-work").waitFor();
    const panel: Page = await context.newPage();
    await panel.goto(served.url(`/panel/${session.id}`));
    await panel.getByText("The next answer appears here.").waitFor();

    const field = main.getByRole("textbox", { name: "Type a question" });
    await field.fill("Tell me about a migration you led.");
    await field.press("Enter");

    const firstWord = standInToken(0, 0);
    const card = main.locator("article.tv-answer.latest");
    await card.locator(".tv-answer-body", { hasText: firstWord }).waitFor({ timeout: 10_000 });
    const mainFirstWordsAt = Date.now();
    await panel.locator(".tv-float-answer", { hasText: firstWord }).waitFor({ timeout: 10_000 });
    const panelFirstWordsAt = Date.now();
    const streamed = standIn.answers[0];
    expect(streamed.lastTokenAt === undefined || streamed.lastTokenAt > panelFirstWordsAt).toBe(true);
    expect(streamed.lastTokenAt === undefined || streamed.lastTokenAt > mainFirstWordsAt).toBe(true);
    expect(await card.getAttribute("class")).toContain("writing");
    expect(await card.getByText("Writing…").count()).toBe(1);
    expect(await panel.getByText("Writing…").count()).toBe(1);

    // While the stream carries the answer, neither window polls the session.
    const readsWhileStreaming = reads.length;
    await main.waitForTimeout(1500);
    expect(reads.length).toBe(readsWhileStreaming);

    const whole = standInAnswer(0, TOKENS);
    await expect.poll(() => card.locator(".tv-answer-body").innerText(), { timeout: 15_000 }).toBe(whole);
    await expect.poll(() => card.getAttribute("class")).not.toContain("writing");
    await expect.poll(() => panel.locator(".tv-float-answer").innerText(), { timeout: 5_000 }).toBe(whole);
    expect(await panel.getByText("Writing…").count()).toBe(0);
    expect(await card.getByRole("note").count()).toBe(0);

    const stored = await served.api(tokens, "GET", `${SESSIONS}/${session.id}`);
    expect(stored.answers.map((a: { answer: string; state: string }) => [a.answer, a.state])).toEqual([[whole, "done"]]);
  });
});
