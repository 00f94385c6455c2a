// An answer streamed from a model server in the real desktop program: with torvel-service's chat endpoint
// a stand-in that streams like one, a question heard in the call shows its answer's first words in the
// main window and in the floating answers panel before the endpoint has sent its last token, marked as
// being written, and then the whole answer in both.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ChatStandIn, standInAnswer, standInToken } from "../common/chatStandIn";
import { PagesService } from "./apiPort";
import { Desktop, Display, waitFor } from "./harness";

const ADA = { email: "ada@example.com", password: "analytical-engine-1843" };
const SESSIONS = "/api/v1/torvel/console/sessions";
const TOKENS = 150; // 6.4 s at 25 tokens/s after the first one

let display: Display;
let standIn: ChatStandIn;
let service: PagesService;
let desktop: Desktop;
let tokens: { access_token: string; refresh_token: string };

const api = <T = any>(method: string, path: string, body?: unknown) => service.api<T>(tokens, method, path, body);

/** What the current window shows of its newest answer: its text and whether it is marked as being written. */
const shownAnswer = (selector: string) =>
  desktop.driver.executeScript<{ text: string; writing: boolean } | null>(
    `const body = document.querySelector(arguments[0]);
     if (!body) return null;
     return { text: body.innerText.trim(), writing: !!body.closest(".writing") && document.body.innerText.includes("Writing…") };`,
    selector,
  );

beforeAll(async () => {
  display = await Display.start();
  standIn = await ChatStandIn.start({ firstTokenMs: 400, tokensPerSecond: 25, tokens: () => TOKENS });
  service = await PagesService.start({ TORVEL_CHAT_URL: standIn.url, TORVEL_CHAT_MODEL: "stand-in" });
  service.addUser(ADA.email, ADA.password);
  const login = await fetch(`${service.origin}/api/v1/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(ADA),
  });
  tokens = (await login.json()).tokens;
  desktop = await Desktop.start({ display });
  await desktop.driver.executeScript(
    "localStorage.setItem('torvel_tokens_v2', JSON.stringify({ access: arguments[0], refresh: arguments[1] }));",
    tokens.access_token,
    tokens.refresh_token,
  );
  // The page's API port is taken in turns with the desktop suites of other working copies: the wait for
  // it may be longer than a hook's usual time.
}, 420_000);

afterAll(async () => {
  await desktop?.quit();
  await service?.stop();
  await standIn?.stop();
  await display?.stop();
});

describe("an answer streamed from a model server in the desktop program", () => {
  it("shows the first words in the main window and the panel before the endpoint has finished, then the whole answer", async () => {
    const { session } = await api<{ session: { id: string } }>("POST", SESSIONS, {
      title: "Kestrel interview",
      client: "desktop",
      auto_answer: true,
    });
    const main = await desktop.driver.getWindowHandle();
    await desktop.driver.executeScript("location.href = arguments[0];", `/session/${session.id}`);
    await desktop.waitForPage();
    await waitFor("the live session screen", async () =>
      (await desktop.driver.executeScript<string>("return document.body.innerText")).includes("Torvel suggests"));
    expect(await desktop.invoke("open_panel", { sessionId: session.id })).toHaveProperty("ok");
    const panel = await waitFor("the panel's browsing context", async () =>
      (await desktop.driver.getAllWindowHandles()).find((handle: string) => handle !== main));
    await desktop.driver.switchTo().window(panel);
    await desktop.waitForPage();
    await waitFor("the empty panel", async () =>
      (await desktop.driver.executeScript<string>("return document.body.innerText")).includes("The next answer appears here."));
    await desktop.driver.switchTo().window(main);

    // The interviewer's question, as the program posts it once heard.
    await api("POST", `${SESSIONS}/${session.id}/transcript`, { speaker: "interviewer", text: "Tell me about a migration you led?", answer: "auto" });
    const firstWord = standInToken(0, 0);
    const inMain = await waitFor("the first words in the main window", async () => {
      const shown = await shownAnswer("article.tv-answer.latest .tv-answer-body");
      return shown?.text.includes(firstWord) ? shown : undefined;
    }, 15_000);
    const mainAt = Date.now();
    expect(inMain.writing).toBe(true);

    await desktop.driver.switchTo().window(panel);
    const inPanel = await waitFor("the first words in the panel", async () => {
      const shown = await shownAnswer(".tv-float-answer");
      return shown?.text.includes(firstWord) ? shown : undefined;
    }, 15_000);
    const panelAt = Date.now();
    const streamed = standIn.answers[0];
    for (const at of [mainAt, panelAt]) expect(streamed.lastTokenAt === undefined || streamed.lastTokenAt > at).toBe(true);
    if (streamed.lastTokenAt === undefined) expect(inPanel.writing).toBe(true);

    const whole = standInAnswer(0, TOKENS);
    await waitFor("the whole answer in the panel", async () => (await shownAnswer(".tv-float-answer"))?.text === whole, 20_000).catch(
      async (error) => {
        throw new Error(`${error}; the panel shows ${JSON.stringify(await shownAnswer(".tv-float-answer"))}, expected ${JSON.stringify(whole)}`);
      },
    );
    expect((await shownAnswer(".tv-float-answer"))?.writing).toBe(false);
    await desktop.driver.switchTo().window(main);
    await waitFor("the whole answer in the main window", async () =>
      (await shownAnswer("article.tv-answer.latest .tv-answer-body"))?.text === whole, 5_000);
    expect((await shownAnswer("article.tv-answer.latest .tv-answer-body"))?.writing).toBe(false);
  });
});
