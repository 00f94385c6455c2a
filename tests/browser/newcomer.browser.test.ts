// A newcomer's first interview in Chromium against a real torvel-service: a CV added from the form and
// from a document, the question before starting without one, and what is checked at the service.

import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { textPdf } from "../common/pdf";
import { ServedPage, launchBrowser, newContext, type ServiceTokens } from "./harness";

let served: ServedPage;
let browser: Browser;
let context: BrowserContext;
let page: Page;

const CV_PAGES = [
  "Ana Lima - platform engineer in Lisbon with eight years of Kubernetes and Go",
  "Education: BSc Computer Science, University of Porto",
];

interface Account {
  email: string;
  tokens: ServiceTokens;
}

let accounts = 0;
/** A fresh account with nothing stored, signed in the way the sign-in screen leaves it. */
async function newcomer(): Promise<Account> {
  const user = { email: `new${++accounts}@example.com`, password: "first-interview-2026" };
  served.addUser(user.email, user.password);
  const tokens = await served.signIn(user);
  await context.addInitScript((pair) => {
    localStorage.setItem("torvel_tokens_v2", JSON.stringify({ access: pair.access_token, refresh: pair.refresh_token }));
  }, tokens);
  return { email: user.email, tokens };
}

const api = <T = any>(account: Account, method: string, path: string, body?: unknown) =>
  served.api<T>(account.tokens, method, path, body);

beforeAll(async () => {
  served = await ServedPage.start();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

beforeEach(async () => {
  context = await newContext(browser, { serviceWorkers: "block" });
  page = await context.newPage();
});

afterEach(async () => {
  await context?.close();
});

async function openDashboard(account: Account) {
  await page.goto(served.url("/dashboard"));
  await expect.poll(() => page.getByTestId("user-email").textContent()).toBe(account.email);
}

describe("a CV from inside the program", () => {
  it("uploads a PDF from the form, says what was read, chooses it, and starts with it", async () => {
    const me = await newcomer();
    await openDashboard(me);
    // The service offers the route, so the form offers the upload instead of the website link.
    const upload = page.getByText("Upload a CV…");
    await expect.poll(() => upload.isVisible()).toBe(true);
    expect(await page.getByRole("link", { name: "Add a CV on Veridane's website" }).count()).toBe(0);

    // A broken file is refused with the service's reason, and nothing is stored.
    await page.locator("#cv-file").setInputFiles({ name: "broken.pdf", mimeType: "application/pdf", buffer: Buffer.from("%PDF-1.4 broken") });
    await expect.poll(() => page.getByRole("alert").textContent()).toContain("PDF");
    expect((await api(me, "GET", "/api/v1/cvs")).items).toHaveLength(0);

    await page.locator("#cv-file").setInputFiles({ name: "Ana Lima CV.pdf", mimeType: "application/pdf", buffer: textPdf(CV_PAGES) });
    await expect.poll(() => page.getByRole("status").first().textContent()).toMatch(/^Read 2 pages, 2\d words from “Ana Lima CV”, now chosen/);
    const { items } = await api<{ items: { id: string; title: string; is_primary: boolean }[] }>(me, "GET", "/api/v1/cvs");
    expect(items).toEqual([expect.objectContaining({ title: "Ana Lima CV", is_primary: true })]);
    expect(await page.locator("#cv").inputValue()).toBe(items[0].id);

    // With a CV chosen, Start does not ask.
    await page.getByRole("button", { name: "Start interview" }).click();
    await page.waitForURL((url) => url.pathname.startsWith("/session/"));
    const id = decodeURIComponent(new URL(page.url()).pathname.slice("/session/".length));
    const detail = await api(me, "GET", `/api/v1/torvel/console/sessions/${id}`);
    expect(detail.session.cv_id).toBe(items[0].id);
  });

  it("makes a CV of a document that reads like one and offers nothing for one that does not", async () => {
    const me = await newcomer();
    await openDashboard(me);
    await page.getByRole("button", { name: /Documents/ }).click();
    await page.locator("#doc-file").setInputFiles([
      { name: "advert.txt", mimeType: "text/plain", buffer: Buffer.from("We are hiring a platform engineer in Zurich.") },
      {
        name: "my-cv.txt",
        mimeType: "text/plain",
        buffer: Buffer.from("Ana Lima\nExperience\nSenior engineer at Parcelwise\nEducation\nBSc Computer Science\n"),
      },
    ]);
    await expect.poll(() => page.getByRole("status").textContent()).toBe("2 documents added.");
    expect(await page.getByRole("button", { name: "Use advert.txt as my CV" }).count()).toBe(0);
    await page.getByRole("button", { name: "Use my-cv.txt as my CV" }).click();
    await expect.poll(() => page.getByRole("status").textContent()).toContain("my-cv.txt is now a CV");
    const { items } = await api(me, "GET", "/api/v1/cvs");
    expect(items.map((cv: { title: string }) => cv.title)).toEqual(["my-cv"]);

    // The notice stays with the Documents tab; the form has the new CV chosen.
    await page.getByRole("button", { name: /New interview/ }).click();
    expect(await page.getByText("is now a CV").count()).toBe(0);
    expect(await page.locator("#cv").inputValue()).toBe(items[0].id);
  });

  it("asks once before starting without a CV, by keyboard", async () => {
    const me = await newcomer();
    await openDashboard(me);
    await page.locator("#company").fill("Acme");
    await page.locator("#company").press("Enter");
    const ask = page.getByRole("alertdialog", { name: "Start without a CV?" });
    await expect.poll(() => ask.isVisible()).toBe(true);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Go back");
    await page.keyboard.press("Escape");
    await expect.poll(() => ask.count()).toBe(0);
    expect((await api(me, "GET", "/api/v1/torvel/console/sessions?limit=50")).sessions).toHaveLength(0);

    await page.getByRole("button", { name: "Start interview" }).click();
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.waitForURL((url) => url.pathname.startsWith("/session/"));
    const { sessions } = await api(me, "GET", "/api/v1/torvel/console/sessions?limit=50");
    expect(sessions).toHaveLength(1);
    expect(sessions[0].cv_id ?? null).toBeNull();
  });
});

const SESSIONS = "/api/v1/torvel/console/sessions";
const LONG_TITLE = "Senior Platform Engineer, Payments Infrastructure · Nordlys Bank Group — final round with the CTO";

/** An open interview with one question heard and answered, as listening would leave it. */
async function interviewWithAnAnswer(me: Account): Promise<string> {
  const created = await api(me, "POST", SESSIONS, { title: LONG_TITLE, role: "Platform engineer", company: "Nordlys" });
  const id: string = created.session.id;
  await api(me, "POST", `${SESSIONS}/${id}/transcript`, { speaker: "interviewer", text: "Why do you want to work with payments?", answer: "now" });
  await api(me, "POST", `${SESSIONS}/${id}/transcript`, { speaker: "user", text: "Because money movement must be reliable.", answer: "auto" });
  return id;
}

/** Whether an element's box lies wholly inside the window. */
async function inWindow(locator: ReturnType<Page["locator"]>): Promise<boolean> {
  const box = await locator.boundingBox();
  const size = page.viewportSize()!;
  return box !== null && box.x >= 0 && box.y >= 0 && box.x + box.width <= size.width && box.y + box.height <= size.height;
}

describe("ending an interview", () => {
  it("asks in a small dialog by keyboard, lands on the summary, and keeps, copies, exports and deletes it", async () => {
    await context.close();
    context = await newContext(browser, { serviceWorkers: "block", viewport: { width: 800, height: 600 }, acceptDownloads: true });
    await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: served.origin });
    page = await context.newPage();
    const me = await newcomer();
    const id = await interviewWithAnAnswer(me);
    await page.goto(served.url(`/session/${id}`));
    const end = page.getByRole("button", { name: "End", exact: true });
    await end.focus();
    await page.keyboard.press("Enter");
    const dialog = page.getByRole("alertdialog", { name: "End the interview?" });
    await expect.poll(() => dialog.isVisible()).toBe(true);
    // The safe choice has focus, with a visible ring; the long title is shown whole and the buttons fit.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Keep going");
    expect(await page.evaluate(() => getComputedStyle(document.activeElement!).outlineStyle)).not.toBe("none");
    expect(await dialog.getByText(LONG_TITLE).isVisible()).toBe(true);
    expect(await inWindow(dialog.getByRole("button", { name: "End and summarise" }))).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("End");
    expect((await api(me, "GET", `${SESSIONS}/${id}`)).session.closed_at).toBeNull();

    await page.keyboard.press("Enter");
    await page.keyboard.press("Tab");
    await page.keyboard.press("Enter");
    await page.waitForURL((url) => url.pathname === `/history/${id}`);
    // The summary page: its headings, the question with its answer, the conversation folded.
    await expect.poll(() => page.getByRole("heading", { level: 2 }).allTextContents()).toEqual(["Summary", "Questions and answers", "Conversation"]);
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe(LONG_TITLE);
    expect(await page.getByRole("heading", { name: "What was asked" }).count()).toBe(1);
    expect(await page.getByRole("heading", { level: 3, name: "Why do you want to work with payments?" }).count()).toBe(1);
    const conversation = page.locator("details.tv-summary-conversation");
    expect(await conversation.evaluate((d) => (d as HTMLDetailsElement).open)).toBe(false);
    expect(await page.getByText("Because money movement must be reliable.").isVisible()).toBe(false);
    await conversation.locator("summary").click();
    expect(await page.getByText("Because money movement must be reliable.").isVisible()).toBe(true);

    await page.getByRole("button", { name: "Copy" }).click();
    const copied = await page.evaluate(() => navigator.clipboard.readText());
    expect(copied.startsWith(`# ${LONG_TITLE}\n`)).toBe(true);
    expect(copied).toContain("## Questions and answers\n\n### Why do you want to work with payments?");
    const [download] = await Promise.all([page.waitForEvent("download"), page.getByRole("button", { name: "Export Markdown" }).click()]);
    expect(download.suggestedFilename()).toMatch(/^senior-platform-engineer-payments-.*\.md$/);

    // Delete asks first; Keep it keeps it, Delete removes it at the service and lands on History.
    await page.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("button", { name: "Keep it" }).click();
    expect((await api(me, "GET", `${SESSIONS}/${id}`)).session.id).toBe(id);
    await page.getByRole("button", { name: "Delete" }).click();
    await page.getByRole("alertdialog").getByRole("button", { name: "Delete" }).click();
    await page.waitForURL((url) => url.pathname === "/dashboard");
    await expect.poll(() => page.getByRole("status").textContent()).toBe("Interview deleted.");
    expect(await page.getByRole("heading", { level: 1 }).textContent()).toBe("History");
    expect((await api(me, "GET", `${SESSIONS}?limit=50`)).sessions).toHaveLength(0);
  });

  it("opens a past interview from History", async () => {
    const me = await newcomer();
    const id = await interviewWithAnAnswer(me);
    await api(me, "POST", `${SESSIONS}/${id}/close`, {});
    await openDashboard(me);
    await page.getByRole("button", { name: /History/ }).click();
    await page.getByRole("button", { name: `Open ${LONG_TITLE}` }).click();
    await page.waitForURL((url) => url.pathname === `/history/${id}`);
    await expect.poll(() => page.getByRole("heading", { level: 3, name: "Why do you want to work with payments?" }).count()).toBe(1);
    await page.getByRole("link", { name: "History" }).click();
    await expect.poll(() => page.getByRole("heading", { level: 1 }).textContent()).toBe("History");
  });
});

describe("a small window", () => {
  it.each([
    [1280, 800],
    [800, 600],
  ])("at %i×%i the new-interview form keeps Start interview in view", async (width, height) => {
    await context.close();
    context = await newContext(browser, { serviceWorkers: "block", viewport: { width, height } });
    page = await context.newPage();
    const me = await newcomer();
    await openDashboard(me);
    if (process.env.TORVEL_SHOTS) await page.screenshot({ path: `${process.env.TORVEL_SHOTS}/form-${width}.png` });
    const start = page.getByRole("button", { name: "Start interview" });
    expect(await inWindow(start)).toBe(true);
    // The CV and type menus side by side stand level.
    if (width > 620) {
      const [cv, mode] = await Promise.all([page.locator("#cv").boundingBox(), page.locator("#mode").boundingBox()]);
      expect(Math.abs(cv!.y - mode!.y)).toBeLessThanOrEqual(1);
    }
    // Still in view and usable with the form scrolled to its top field, and it starts.
    await page.locator("#company").fill("Acme");
    expect(await inWindow(start)).toBe(true);
    await start.click();
    await page.getByRole("button", { name: "Start without a CV" }).click();
    await page.waitForURL((url) => url.pathname.startsWith("/session/"));
  });

  it("keeps the problem report's Send button in an 800×600 window, with a picture added", async () => {
    await context.close();
    context = await newContext(browser, { serviceWorkers: "block", viewport: { width: 800, height: 600 } });
    page = await context.newPage();
    const me = await newcomer();
    await openDashboard(me);
    await page.getByRole("button", { name: "Report a problem" }).first().click();
    const dialog = page.getByRole("dialog", { name: "Report a problem" });
    await dialog.waitFor();
    // A tall picture: 300×900 pixels, drawn by the page.
    const png = await page.evaluate(() => {
      const canvas = document.createElement("canvas");
      canvas.width = 300;
      canvas.height = 900;
      canvas.getContext("2d")!.fillRect(0, 0, 300, 900);
      return canvas.toDataURL("image/png").split(",")[1];
    });
    await page.getByTestId("report-picture-chooser").setInputFiles({ name: "tall.png", mimeType: "image/png", buffer: Buffer.from(png, "base64") });
    await dialog.getByRole("img", { name: "Screenshot to send" }).waitFor();
    await dialog.getByLabel(/What happened/).fill("The Send button was below the window edge.");
    expect(await inWindow(dialog.getByRole("button", { name: "Send report" }))).toBe(true);
    expect(await inWindow(dialog.getByRole("button", { name: "Cancel" }))).toBe(true);
    expect(await inWindow(dialog.getByRole("heading", { name: "Report a problem" }))).toBe(true);
  });

  it.each([
    [800, 600],
    [1280, 800],
  ])("at %i×%i the live screen has one toolbar row above the answers, and the long title gives way", async (width, height) => {
    await context.close();
    context = await newContext(browser, { serviceWorkers: "block", viewport: { width, height } });
    page = await context.newPage();
    const me = await newcomer();
    const id = await interviewWithAnAnswer(me);
    await page.goto(served.url(`/session/${id}`));
    await page.getByRole("heading", { level: 1, name: LONG_TITLE }).waitFor();
    if (process.env.TORVEL_SHOTS) await page.screenshot({ path: `${process.env.TORVEL_SHOTS}/live-${width}.png` });

    const layout = await page.evaluate(() => {
      const box = (el: Element | null) => el!.getBoundingClientRect();
      const bar = box(document.querySelector(".tv-live-top"));
      const controls = [...document.querySelectorAll(".tv-live-right > *")].map(box).filter((b) => b.width > 0);
      const title = document.querySelector<HTMLElement>(".tv-live-title")!;
      const answers = box(document.querySelector(".tv-live-answers"));
      return {
        barHeight: bar.height,
        rows: new Set(controls.map((b) => Math.round(b.top + b.height / 2))).size,
        rightmost: Math.max(...controls.map((b) => b.right)),
        titleCut: title.scrollWidth > title.clientWidth && getComputedStyle(title).textOverflow === "ellipsis",
        answersTop: answers.top,
        answersHeight: answers.height,
      };
    });
    expect(layout.rows).toBe(1);
    expect(layout.barHeight).toBeLessThan(64);
    expect(layout.rightmost).toBeLessThanOrEqual(width);
    expect(layout.titleCut).toBe(true);
    // The answers get the rest of the window: above them only the toolbar and, in a narrow window, the tabs.
    expect(layout.answersTop).toBeLessThan(width < 960 ? 130 : 90);
    expect(layout.answersHeight).toBeGreaterThan(height * 0.7);

    // The switches are one press away, by keyboard too, and Escape closes their menu.
    await page.getByRole("button", { name: /^Options/ }).focus();
    await page.keyboard.press("Enter");
    expect(await page.evaluate(() => document.activeElement?.closest("label")?.textContent)).toBe("Auto-Answer");
    const menu = page.getByRole("group", { name: "Interview options" });
    expect(await inWindow(menu)).toBe(true);
    await page.keyboard.press("Escape");
    await expect.poll(() => menu.count()).toBe(0);
  });
});

describe("deleting the account", () => {
  it("asks for the password, keeps everything on a wrong one, and then deletes everything and signs out", async () => {
    const me = await newcomer();
    await api(me, "POST", SESSIONS, { title: "Kept until the end", client: "web" });
    await openDashboard(me);
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Delete account…" }).click();
    const dialog = page.getByRole("alertdialog", { name: "Delete your account?" });
    // The safe choice has the focus; Escape keeps the account.
    expect(await page.evaluate(() => document.activeElement?.textContent)).toBe("Keep my account");
    await page.keyboard.press("Escape");
    await expect.poll(() => dialog.count()).toBe(0);

    await page.getByRole("button", { name: "Delete account…" }).click();
    await dialog.getByLabel("Password").fill("not-my-password");
    await dialog.getByRole("button", { name: "Delete account" }).click();
    await expect.poll(() => dialog.getByRole("alert").textContent()).toBe("That is not your password. Your account was not deleted.");
    expect((await api(me, "GET", SESSIONS)).sessions).toHaveLength(1);

    await dialog.getByLabel("Password").fill("first-interview-2026");
    await dialog.getByLabel("Password").press("Enter");
    const card = page.getByRole("region", { name: "Sign in" });
    await card.waitFor();
    expect(await card.getByRole("status").textContent()).toBe("Your account and everything kept with it were deleted.");
    expect(await page.evaluate(() => localStorage.getItem("torvel_tokens_v2"))).toBeNull();

    // The account is gone at the service: its password no longer signs in.
    await page.getByLabel("E-mail").fill(me.email);
    await page.getByLabel("Password").fill("first-interview-2026");
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await expect.poll(() => card.getByRole("alert").textContent()).toBe("Incorrect e-mail or password.");
  });
});
