// The dashboard in Chromium against a real torvel-service: starting an interview from the form,
// documents added by chooser and by drop with the size check, removal, and the history's search and
// summaries. The user's sessions and documents are checked at the service, not only on screen.

import { rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { ServedPage, launchBrowser, newContext, tempDir, type ServiceTokens } from "./harness";

let served: ServedPage;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let tokens: ServiceTokens;

const LIN = { email: "lin@example.com", password: "ada-lovelace-1843" };

/** The service's own view, with the user's token. */
const api = <T = any>(method: string, path: string, body?: unknown) => served.api<T>(tokens, method, path, body);

const SESSIONS = "/api/v1/torvel/console/sessions";
const DOCUMENTS = "/api/v1/torvel/console/documents";

beforeAll(async () => {
  served = await ServedPage.start();
  served.addUser(LIN.email, LIN.password);
  // Two CVs, the main one second, as an administrator would add them.
  const cvDir = tempDir("cvs");
  for (const [name, title, primary] of [["old.txt", "Old CV", false], ["main.txt", "Product CV", true]] as const) {
    writeFileSync(join(cvDir, name), `${title}: ten years of shipping software.\n`);
    served.addCv(LIN.email, join(cvDir, name), title, primary);
  }
  rmSync(cvDir, { recursive: true, force: true });
  tokens = await served.signIn(LIN);
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

beforeEach(async () => {
  context = await newContext(browser, { serviceWorkers: "block" });
  // Signed in the way the sign-in screen leaves it: the token pair in local storage.
  await context.addInitScript((pair) => {
    localStorage.setItem("torvel_tokens_v2", JSON.stringify({ access: pair.access_token, refresh: pair.refresh_token }));
  }, tokens);
  page = await context.newPage();
});

afterEach(async () => {
  await context?.close();
});

async function openDashboard() {
  await page.goto(served.url("/dashboard"));
  await expect.poll(() => page.getByTestId("user-email").textContent()).toBe(LIN.email);
}

describe("the new-interview form", () => {
  it("starts an interview with the main CV and the derived title, and lands in it", async () => {
    const cvs = await api<{ items: { id: string; title: string }[] }>("GET", "/api/v1/cvs?page=1&page_size=50");
    const main = cvs.items.find((cv) => cv.title === "Product CV")!;
    await openDashboard();
    await expect.poll(() => page.locator("#cv").inputValue()).toBe(main.id);

    await page.locator("#company").fill("  Acme ");
    await page.locator("#role").fill("Engineer");
    await expect.poll(() => page.locator("#title").getAttribute("placeholder")).toBe("Engineer · Acme");
    await page.locator("#lang").selectOption({ label: "Deutsch" });
    // Enter in a one-line field submits the form.
    await page.locator("#role").press("Enter");

    await page.waitForURL((url) => url.pathname.startsWith("/session/"));
    const id = decodeURIComponent(new URL(page.url()).pathname.slice("/session/".length));
    const { sessions } = await api<{ sessions: any[] }>("GET", `${SESSIONS}?limit=50`);
    const created = sessions.find((candidate) => candidate.id === id);
    expect(created).toMatchObject({
      title: "Engineer · Acme",
      company: "Acme",
      role: "Engineer",
      language: "de",
      mode: "non-coding",
      client: "web",
      cv_id: main.id,
      auto_answer: true,
    });
    await api("POST", `${SESSIONS}/${id}/close`);
  });
});

describe("documents", () => {
  it("adds files one by one, refuses the one over 10 MB, takes a drop, and removes after confirming", async () => {
    await openDashboard();
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: /^Documents/ }).click();
    const list = page.getByRole("region", { name: "Your documents" });
    await expect.poll(() => list.getByText("0 of 20 files").count()).toBe(1);

    // Handed over as paths: the browser reads them from disk instead of receiving 11 MB over the wire.
    const dir = tempDir("docs");
    const files = {
      "job-ad.txt": Buffer.from("We want a product engineer who writes.\n"),
      "huge.txt": Buffer.alloc(11 * 1024 * 1024, 0x61),
      "stories.md": Buffer.from("# Stories\nThe launch that slipped.\n"),
    };
    for (const [name, content] of Object.entries(files)) writeFileSync(join(dir, name), content);
    await page.locator("#doc-file").setInputFiles(Object.keys(files).map((name) => join(dir, name)));
    await expect.poll(() => page.getByRole("status").first().textContent()).toBe("2 documents added.");
    expect(await page.getByRole("alert").textContent()).toBe("huge.txt: larger than 10 MB");
    await expect.poll(() => list.getByRole("listitem").count()).toBe(2);
    expect(await list.getByText("2 of 20 files").count()).toBe(1);
    const stored = await api<{ documents: { filename: string }[] }>("GET", DOCUMENTS);
    expect(stored.documents.map((document) => document.filename).sort()).toEqual(["job-ad.txt", "stories.md"]);
    expect(await list.getByRole("listitem").filter({ hasText: "job-ad.txt" }).textContent()).toMatch(/\d+ words/);

    // A file dropped on the zone is added, and the page stays where it is.
    // Located by its class: the zone's name follows its heading, which changes while files are over it.
    const zone = page.locator("section.tv-drop");
    const dataTransfer = await page.evaluateHandle(() => {
      const transfer = new DataTransfer();
      transfer.items.add(new File(["Company research: Acme builds rockets.\n"], "research.txt", { type: "text/plain" }));
      return transfer;
    });
    await zone.dispatchEvent("dragenter", { dataTransfer });
    expect(await zone.getByRole("heading").textContent()).toBe("Drop to add");
    await zone.dispatchEvent("drop", { dataTransfer });
    await expect.poll(() => page.getByRole("status").first().textContent()).toBe("research.txt added.");
    expect(await page.getByRole("alert").count()).toBe(0);
    expect(new URL(page.url()).pathname).toBe("/dashboard");
    await expect.poll(() => list.getByRole("listitem").count()).toBe(3);

    await list.getByRole("button", { name: "Remove job-ad.txt" }).click();
    await list.getByRole("button", { name: "Delete" }).click();
    await expect.poll(() => page.getByRole("status").first().textContent()).toBe("Document removed.");
    await expect.poll(() => list.getByRole("listitem").count()).toBe(2);
    rmSync(dir, { recursive: true, force: true });
    const left = await api<{ documents: { filename: string }[] }>("GET", DOCUMENTS);
    expect(left.documents.map((document) => document.filename).sort()).toEqual(["research.txt", "stories.md"]);
  });
});

describe("history", () => {
  it("finds a session by its language's name and unfolds its summary across the screen", async () => {
    const { session: german } = await api("POST", SESSIONS, { title: "Vorstellungsgespräch", language: "de", company: "Siemens" });
    const { session: closed } = await api("POST", `${SESSIONS}/${german.id}/close`);
    await api("POST", SESSIONS, { title: "Screening call", language: "en", company: "Globex" });

    await openDashboard();
    const nav = page.getByRole("navigation", { name: "Main" });
    await nav.getByRole("button", { name: /^History/ }).click();
    const search = page.getByRole("searchbox", { name: "Search interviews" });
    const card = page.locator("section", { has: search });
    await expect.poll(() => card.getByRole("listitem").count()).toBeGreaterThanOrEqual(2);

    await search.fill("deuts");
    await expect.poll(() => card.getByRole("listitem").filter({ hasText: "Screening call" }).count()).toBe(0);
    // Every session held in German, and only those.
    const shown = await card.getByRole("listitem").allTextContents();
    expect(shown.length).toBeGreaterThan(0);
    for (const text of shown) expect(text).toContain("Deutsch");
    const row = card.getByRole("listitem").filter({ hasText: "Vorstellungsgespräch" });
    await row.getByRole("button", { name: "Summary" }).click();
    // The summary by its parts: each titled part a heading over its list, nothing of the text lost.
    const summary = row.locator(".tv-session-summary");
    expect(await summary.locator(".tv-session-summary-heading").allTextContents()).toEqual([
      "What was asked",
      "What was answered",
      "What to work on next",
    ]);
    expect(await summary.locator("li").first().textContent()).toBe("No questions were recorded in this session.");
    const words = (text: string) => text.replace(/[-:\s]+/g, " ").trim();
    const unfolded = await summary.innerText();
    expect(words(unfolded)).toBe(words(closed.summary));
    expect(await row.getByRole("button", { name: "Hide" }).count()).toBe(1);

    // The same session is unfolded in the recent card of the first tab.
    await nav.getByRole("button", { name: "New interview" }).click();
    const recent = page.getByRole("region", { name: "Recent interviews" });
    const recentRow = recent.getByRole("listitem").filter({ hasText: "Vorstellungsgespräch" });
    expect(await recentRow.locator(".tv-session-summary").innerText()).toBe(unfolded);

    await nav.getByRole("button", { name: /^History/ }).click();
    await search.fill("klingon");
    expect(await card.getByText("No interview matches “klingon”.").count()).toBe(1);
  });

  it("shrinks the sidebar to a rail of icons on a narrow window", async () => {
    await page.setViewportSize({ width: 800, height: 700 });
    await openDashboard();
    const sidebar = page.locator(".tv-sidebar");
    expect((await sidebar.boundingBox())!.width).toBe(72);
    // The names are out of sight, a pixel wide, and still name the buttons for screen readers.
    const label = page.getByRole("navigation", { name: "Main" }).getByText("History", { exact: true });
    expect((await label.boundingBox())!.width).toBeLessThanOrEqual(1);
    const item = page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: /History/ });
    expect(await item.getAttribute("title")).toBe("History");
    await page.setViewportSize({ width: 1200, height: 700 });
    await expect.poll(async () => (await sidebar.boundingBox())!.width).toBe(248);
    // With the names in view, no tooltip repeats them.
    await expect.poll(() => item.getAttribute("title")).toBeNull();
  });
});
