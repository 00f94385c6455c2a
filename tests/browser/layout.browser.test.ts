// Layouts that hold with the titles people really give their interviews: at the widths of a laptop,
// the desktop program's window, a half screen and a narrow window, long session titles stay on one
// line with an ellipsis, nothing runs past the right edge, and the controls beside them stay on screen.

import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ServedPage, launchBrowser, newContext } from "./harness";

const USER = { email: "grace@example.com", password: "compiler-1952-cobol" };
const LONG_TITLE =
  "Senior Staff Platform Engineer, Payments Infrastructure and Reliability · Northwind Traders";
const SESSIONS = "/api/v1/torvel/console/sessions";
const WIDTHS = [1280, 1200, 960, 800];

let served: ServedPage;
let browser: Browser;
let tokens: { access_token: string; refresh_token: string };
let liveSessionId: string;

async function api<T = any>(method: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(served.direct(path), {
    method,
    headers: { Authorization: `Bearer ${tokens.access_token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
  return (await response.json()) as T;
}

beforeAll(async () => {
  served = await ServedPage.start();
  served.addUser(USER.email, USER.password);
  const login = await fetch(served.direct("/api/v1/auth/login"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(USER),
  });
  tokens = (await login.json()).tokens;
  // Two ended interviews (History shows their "Summary" buttons) and one still open.
  for (let i = 0; i < 3; i++) {
    const { session: created } = await api<{ session: { id: string } }>("POST", SESSIONS, {
      title: `${LONG_TITLE} ${i + 1}`,
      language: "en",
      mode: "non-coding",
      client: "web",
      auto_answer: true,
    });
    if (i < 2) await api("POST", `${SESSIONS}/${created.id}/close`, {});
    else liveSessionId = created.id;
  }
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

async function openAt(width: number, path: string): Promise<{ context: BrowserContext; page: Page }> {
  const context = await newContext(browser, { viewport: { width, height: 900 }, serviceWorkers: "block" });
  await context.addInitScript((pair) => {
    localStorage.setItem("torvel_tokens_v2", JSON.stringify({ access: pair.access_token, refresh: pair.refresh_token }));
  }, tokens);
  const page = await context.newPage();
  await page.goto(served.url(path));
  return { context, page };
}

/**
 * How far the document reaches past the viewport's right edge (0 when it fits), with the innermost
 * elements that stick out, so a failure names its cause.
 */
const overflow = (page: Page) =>
  page.evaluate(() => {
    const width = document.documentElement.clientWidth;
    const outside = [...document.body.querySelectorAll("*")].filter(
      (element) => element.getBoundingClientRect().right > width + 0.5 && element.getClientRects().length > 0,
    );
    const innermost = outside.filter((element) => !outside.some((other) => other !== element && element.contains(other)));
    const culprits = innermost.slice(0, 5).map((element) => `${element.tagName.toLowerCase()}.${element.className}`);
    return { by: document.documentElement.scrollWidth - width, culprits };
  });

const FITS = { by: 0, culprits: [] };

/** The right edge of an element, for controls that must stay on screen. */
const rightEdge = (page: Page, selector: string) =>
  page.locator(selector).first().evaluate((element) => element.getBoundingClientRect().right);

describe.each(WIDTHS)("at %i px with long session titles", (width) => {
  it("the dashboard fits the window and its titles end in an ellipsis", async () => {
    const { context, page } = await openAt(width, "/dashboard");
    try {
      const titles = page.locator(".tv-session-title").filter({ hasText: "Northwind" });
      await expect.poll(() => titles.count(), { timeout: 20_000 }).toBeGreaterThan(0);
      expect(await overflow(page)).toEqual(FITS);
      const style = await titles.first().evaluate((element) => {
        const css = getComputedStyle(element);
        return { overflow: css.textOverflow, wraps: css.whiteSpace, clipped: element.scrollWidth > element.clientWidth };
      });
      expect(style).toEqual({ overflow: "ellipsis", wraps: "nowrap", clipped: true });
      const main = await page.locator(".tv-home-main > *").first().evaluate((e) => e.getBoundingClientRect().width);
      expect(main).toBeLessThanOrEqual(1180);
      // The sound check's "Test" button stays within the window.
      const test = page.getByRole("button", { name: "Test", exact: true });
      if ((await test.count()) > 0) expect(await test.first().evaluate((e) => e.getBoundingClientRect().right)).toBeLessThanOrEqual(width);
    } finally {
      await context.close();
    }
  });

  it("History fits the window with every Summary button on screen", async () => {
    const { context, page } = await openAt(width, "/dashboard");
    try {
      await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: /^History/ }).click();
      const summaries = page.getByRole("button", { name: /Summary/ });
      await expect.poll(() => summaries.count(), { timeout: 20_000 }).toBeGreaterThanOrEqual(2);
      expect(await overflow(page)).toEqual(FITS);
      for (const right of await summaries.evaluateAll((all) => all.map((e) => e.getBoundingClientRect().right))) {
        expect(right).toBeLessThanOrEqual(width);
      }
    } finally {
      await context.close();
    }
  });

  it("the live session screen fits the window and keeps its status pill on one line", async () => {
    const { context, page } = await openAt(width, `/session/${encodeURIComponent(liveSessionId)}`);
    try {
      const pill = page.getByTestId("status-pill");
      await expect.poll(() => pill.textContent(), { timeout: 20_000 }).toBe("Not listening");
      expect(await overflow(page)).toEqual(FITS);
      const lines = await pill.evaluate((element) => {
        const height = element.getBoundingClientRect().height;
        const lineHeight = parseFloat(getComputedStyle(element).lineHeight) || 20;
        return Math.round(height / lineHeight);
      });
      expect(lines).toBeLessThanOrEqual(1);
      expect(await rightEdge(page, ".tv-live-title")).toBeLessThanOrEqual(width);
    } finally {
      await context.close();
    }
  });
});
