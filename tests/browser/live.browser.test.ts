// A whole interview in Chromium against a real torvel-service: typed questions answered as the latest,
// answering a heard line, the auto-answer switch, an extension near the limit, the narrow layout, the
// answers page closing its own window, and the end with a summary. What the screen shows is checked
// against the service's own records.

import { spawnSync } from "node:child_process";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { ServedPage, launchBrowser, newContext } from "./harness";

let served: ServedPage;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let tokens: { access_token: string; refresh_token: string };

const ADA = { email: "ada@example.com", password: "analytical-engine-1843" };
const SESSIONS = "/api/v1/torvel/console/sessions";

/** The service's own view, with the user's token. */
async function api<T = any>(method: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(served.direct(path), {
    method,
    headers: { Authorization: `Bearer ${tokens.access_token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
  return (await response.json()) as T;
}

async function newSession(fields: Record<string, unknown> = {}): Promise<string> {
  const created = await api<{ session: { id: string } }>("POST", SESSIONS, {
    title: "Kestrel interview",
    mode: "non-coding",
    language: "en",
    client: "web",
    role: "Platform Engineer",
    company: "Kestrel",
    auto_answer: true,
    ...fields,
  });
  return created.session.id;
}

const detail = (id: string) => api<{ session: any; transcripts: any[]; answers: any[] }>("GET", `${SESSIONS}/${id}`);

/** Moves a session's start back, as if it had been running that long. */
function startedMinutesAgo(id: string, minutes: number): void {
  if (!/^[A-Za-z0-9-]+$/.test(id)) throw new Error(`unexpected session id ${id}`);
  const result = spawnSync(
    "sqlite3",
    ["-cmd", ".timeout 5000", join(served.dataDir, "torvel.db"),
      `UPDATE sessions SET created_ms = ${Date.now() - minutes * 60_000} WHERE id = '${id}';`],
    { encoding: "utf8" },
  );
  if (result.status !== 0) throw new Error(`sqlite3 failed: ${result.stderr}`);
}

async function openSession(id: string) {
  await page.goto(served.url(`/session/${id}`));
  await page.locator(".tv-live-work").waitFor();
}

/** A session without auto-answer holding `lines` lines, "Line 0 of a long interview." onwards. */
async function longConversation(lines: number): Promise<string> {
  const id = await newSession({ auto_answer: false });
  for (let i = 0; i < lines; i++) {
    await api("POST", `${SESSIONS}/${id}/transcript`, { speaker: i % 2 ? "user" : "interviewer", text: `Line ${i} of a long interview.`, answer: "auto" });
  }
  return id;
}

const latestCard = () => page.locator("article.tv-answer.latest");

beforeAll(async () => {
  served = await ServedPage.start();
  served.addUser(ADA.email, ADA.password);
  const login = await fetch(served.direct("/api/v1/auth/login"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(ADA),
  });
  tokens = (await login.json()).tokens;
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

beforeEach(async () => {
  context = await newContext(browser, { serviceWorkers: "block", viewport: { width: 1280, height: 800 } });
  await context.addInitScript((pair) => {
    localStorage.setItem("torvel_tokens_v2", JSON.stringify({ access: pair.access_token, refresh: pair.refresh_token }));
  }, tokens);
  page = await context.newPage();
});

afterEach(async () => {
  await context?.close();
});

describe("live interview in a browser", () => {
  it("answers a typed question and shows it as the latest answer, the earlier one below", async () => {
    const id = await newSession();
    await openSession(id);
    await expect.poll(() => page.locator(".tv-live-subtitle").textContent()).toBe("Platform Engineer · Kestrel");
    await expect.poll(() => page.getByTestId("status-pill").textContent()).toBe("Not listening");

    const field = page.getByRole("textbox", { name: "Type a question" });
    await field.fill("How do you roll out a risky database migration?");
    await field.press("Enter");
    await expect.poll(() => field.inputValue()).toBe("");
    await latestCard().getByText("How do you roll out a risky database migration?").waitFor();

    await field.fill("What is your experience with Kubernetes?");
    await page.getByRole("button", { name: "Answer", exact: true }).click();
    await latestCard().getByText("What is your experience with Kubernetes?").waitFor();
    expect(await page.locator("article.tv-answer").count()).toBe(2);
    await page.getByText("Earlier answers").waitFor();

    const stored = await detail(id);
    expect(stored.transcripts.map((line) => [line.speaker, line.message])).toEqual([
      ["interviewer", "How do you roll out a risky database migration?"],
      ["interviewer", "What is your experience with Kubernetes?"],
    ]);
    expect(stored.answers).toHaveLength(2);
    const newest = [...stored.answers].sort((a, b) => Date.parse(b.created_at) - Date.parse(a.created_at))[0];
    expect(newest.question).toBe("What is your experience with Kubernetes?");
    expect((await latestCard().locator(".tv-answer-body").innerText()).trim()).not.toBe("");
    // No line of a typed question is left unanswered.
    expect(await page.getByRole("button", { name: "Answer this" }).count()).toBe(0);
    // A short conversation starts at the top of its panel, below the panel's padding.
    const fromTop = await page
      .locator(".tv-live-conv .tv-live-panel-body")
      .evaluate((body) => body.querySelector("li.tv-live-line")!.getBoundingClientRect().top - body.getBoundingClientRect().top);
    expect(fromTop).toBeLessThan(20);
  });

  it("switches auto-answer off at the service, then answers a heard question on request", async () => {
    const id = await newSession();
    await openSession(id);
    await page.getByRole("button", { name: /^Options/ }).click();
    const auto = page.getByRole("switch", { name: "Auto-Answer" });
    expect(await auto.isChecked()).toBe(true);
    await auto.click();
    // Waits on the service's write: a loaded machine can take longer than expect.poll's default second.
    await expect.poll(async () => (await detail(id)).session.auto_answer, { timeout: 10_000 }).toBe(false);
    await page.getByText("Auto-Answer is off. Press Answer this on a question, or type one.").waitFor();

    // A question heard in the call: stored as a line, not answered while auto-answer is off.
    await api("POST", `${SESSIONS}/${id}/transcript`, { speaker: "interviewer", text: "Why did you leave your last job?", answer: "auto" });
    const answerThis = page.getByRole("button", { name: "Answer this" });
    await answerThis.waitFor();
    expect((await detail(id)).answers).toHaveLength(0);
    expect(await page.locator(".tv-live-line.question").count()).toBe(1);

    await answerThis.click();
    await latestCard().getByText("Why did you leave your last job?").waitFor();
    await expect.poll(() => answerThis.count()).toBe(0);
    expect((await detail(id)).answers.map((a: any) => a.question)).toEqual(["Why did you leave your last job?"]);
  });

  it("keeps the newest line of a long conversation in view as lines arrive", async () => {
    const id = await longConversation(150);
    await openSession(id);
    const body = page.locator(".tv-live-conv .tv-live-panel-body");
    const inView = (text: string) =>
      body.evaluate((element, wanted) => {
        const lines = [...element.querySelectorAll("li.tv-live-line")];
        const last = lines[lines.length - 1];
        if (!last?.textContent?.includes(wanted)) return false;
        const box = element.getBoundingClientRect();
        const line = last.getBoundingClientRect();
        return line.top >= box.top && line.bottom <= box.bottom + 1;
      }, text);
    await expect.poll(() => inView("Line 149 of a long interview.")).toBe(true);
    await api("POST", `${SESSIONS}/${id}/transcript`, { speaker: "interviewer", text: "And the newest question?", answer: "auto" });
    await expect.poll(() => inView("And the newest question?"), { timeout: 8000 }).toBe(true);
    expect(await page.locator("li.tv-live-line").count()).toBe(151);
  });

  it("leaves a user who scrolled up to read where they are when new lines come, and follows again at the bottom", async () => {
    const id = await longConversation(150);
    await openSession(id);
    const body = page.locator(".tv-live-conv .tv-live-panel-body");
    await expect.poll(() => page.locator("li.tv-live-line").count()).toBe(150);
    // Where a line sits in the panel, and whether the newest line is in view.
    const offsetOf = (text: string) =>
      body.evaluate((element, wanted) => {
        const line = [...element.querySelectorAll("li.tv-live-line")].find((li) => li.textContent?.includes(wanted));
        return line ? Math.round(line.getBoundingClientRect().top - element.getBoundingClientRect().top) : NaN;
      }, text);
    const newestInView = () =>
      body.evaluate((element) => {
        const lines = element.querySelectorAll("li.tv-live-line");
        const box = element.getBoundingClientRect();
        const last = lines[lines.length - 1].getBoundingClientRect();
        return last.top >= box.top && last.bottom <= box.bottom + 1;
      });

    // The user scrolls up with the wheel to read an older line.
    await body.hover();
    for (let i = 0; i < 6; i++) await page.mouse.wheel(0, -400);
    await expect.poll(newestInView).toBe(false);
    const reading = await body.evaluate((element) => {
      const box = element.getBoundingClientRect();
      const shown = [...element.querySelectorAll("li.tv-live-line")].find((li) => li.getBoundingClientRect().top >= box.top);
      return shown!.querySelector("p")!.textContent!;
    });
    const place = await offsetOf(reading);

    for (const text of ["A new question while reading?", "And another one?"]) {
      await api("POST", `${SESSIONS}/${id}/transcript`, { speaker: "interviewer", text, answer: "auto" });
      await page.getByText(text).waitFor({ state: "attached" });
      await page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve))));
      expect(await offsetOf(reading)).toBe(place);
      expect(await newestInView()).toBe(false);
    }

    // Back at the bottom, the newest line is followed again.
    for (let i = 0; i < 10; i++) await page.mouse.wheel(0, 2000);
    await expect.poll(newestInView).toBe(true);
    await api("POST", `${SESSIONS}/${id}/transcript`, { speaker: "interviewer", text: "The last question?", answer: "auto" });
    await page.getByText("The last question?").waitFor({ state: "attached" });
    await expect.poll(newestInView).toBe(true);
  });

  it("offers 60 more minutes near the limit and moves the clock's limit when extended", async () => {
    const id = await newSession();
    startedMinutesAgo(id, 55);
    await openSession(id);
    const clock = page.getByTestId("clock");
    await expect.poll(() => clock.textContent()).toMatch(/^5[5-6]:\d\d \/ 60:00$/);
    await page.getByRole("button", { name: "60 min" }).click();
    await expect.poll(() => clock.textContent(), { timeout: 10_000 }).toMatch(/ \/ 120:00$/);
    expect(await page.getByRole("button", { name: "60 min" }).count()).toBe(0);
    expect((await detail(id)).session.max_minutes).toBe(120);
  });

  it("shows one panel at a time at 960 pixels, with the clock moved into the strip", async () => {
    const id = await newSession();
    await api("POST", `${SESSIONS}/${id}/transcript`, { speaker: "interviewer", text: "What is a mutex?", answer: "now" });
    await page.setViewportSize({ width: 960, height: 760 });
    await openSession(id);
    const answers = page.locator(".tv-live-answers");
    const conversation = page.locator(".tv-live-conv");
    await latestCard().waitFor();
    expect(await page.getByRole("tablist").isVisible()).toBe(true);
    expect(await page.getByTestId("clock").isVisible()).toBe(false);
    expect(await page.locator(".tv-live-clock-pill").isVisible()).toBe(true);
    expect(await answers.isVisible()).toBe(true);
    expect(await conversation.isVisible()).toBe(false);

    await page.getByRole("tab", { name: /Conversation/ }).click();
    expect(await answers.isVisible()).toBe(false);
    expect(await conversation.isVisible()).toBe(true);
    await page.getByRole("tab", { name: /Answers/ }).click();
    expect(await answers.isVisible()).toBe(true);
    expect(await latestCard().getByText("What is a mutex?").isVisible()).toBe(true);

    await page.setViewportSize({ width: 1200, height: 760 });
    expect(await page.getByRole("tablist").isVisible()).toBe(false);
    expect(await page.getByTestId("clock").isVisible()).toBe(true);
    expect(await page.locator(".tv-live-clock-pill").isVisible()).toBe(false);
    expect(await conversation.isVisible()).toBe(true);
    expect(await answers.isVisible()).toBe(true);
  });

  it("lets the answers page close its own window in a browser", async () => {
    const id = await newSession();
    await api("POST", `${SESSIONS}/${id}/transcript`, { speaker: "interviewer", text: "Tell me about a hard bug.", answer: "now" });
    await page.goto(served.url("/dashboard"));
    const [panel] = await Promise.all([
      context.waitForEvent("page"),
      page.evaluate((url) => void window.open(url, "_blank", "width=400,height=560"), served.url(`/panel/${id}`)),
    ]);
    await panel.locator(".tv-float-question").getByText("Tell me about a hard bug.").waitFor();
    // The heard line is the answered question: it is not shown a second time.
    expect(await panel.locator(".tv-float-heard").count()).toBe(0);
    expect(await panel.getByText("Tell me about a hard bug.").count()).toBe(1);
    await panel.getByRole("button", { name: "Copy answer" }).waitFor();
    await Promise.all([panel.waitForEvent("close"), panel.getByRole("button", { name: "Close the panel" }).click()]);
    expect(panel.isClosed()).toBe(true);
  });

  it("ends the interview after the confirmation and shows its summary", async () => {
    const id = await newSession();
    await api("POST", `${SESSIONS}/${id}/transcript`, { speaker: "interviewer", text: "Describe a system you designed.", answer: "now" });
    await openSession(id);
    await page.getByRole("button", { name: "End", exact: true }).click();
    await page.getByRole("button", { name: "Keep going" }).click();
    expect((await detail(id)).session.closed_at).toBeNull();
    await page.getByRole("button", { name: "End", exact: true }).click();
    await page.getByRole("alertdialog", { name: "End the interview?" }).getByRole("button", { name: "End and summarise" }).click();
    await page.waitForURL(served.url(`/history/${id}`));
    const closed = (await detail(id)).session;
    expect(closed.closed_at).not.toBeNull();
    expect(typeof closed.summary).toBe("string");
    expect(closed.summary.trim().length).toBeGreaterThan(0);

    // Opened again, the ended session takes no more input and its clock stands still.
    await openSession(id);
    await expect.poll(() => page.getByTestId("status-pill").textContent()).toBe("Ended");
    expect(await page.getByRole("textbox", { name: "Type a question" }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Start listening" }).isDisabled()).toBe(true);
    expect(await page.getByRole("button", { name: "Screenshot" }).isDisabled()).toBe(true);
  });
});
