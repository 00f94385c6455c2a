// Nothing leaves the computer: in Chromium with every outside host unreachable (as offline), the page
// signed out, signed in and on the guide asks no host but its own origin, which is also the configured
// service's here, and draws its headings in its own font, loaded from that origin.

import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { PAGE_FONT, headingFontState } from "../common/pageFonts";
import { ServedPage, launchBrowser, newContext } from "./harness";

let served: ServedPage;
let browser: Browser;
let context: BrowserContext;
const requested: string[] = [];

const ADA = { email: "ada@example.com", password: "analytical-engine" };

beforeAll(async () => {
  served = await ServedPage.start();
  served.addUser(ADA.email, ADA.password);
  browser = await launchBrowser();
  context = await newContext(browser, { serviceWorkers: "block" });
  // Stay on the page's own sign-in screen rather than trying the website's sign-in first.
  await context.addInitScript(() => sessionStorage.setItem("torvel_sso_tried_at", String(Date.now())));
  // Every request of every page and worker of the context, failed ones included.
  context.on("request", (request) => requested.push(request.url()));
});

afterAll(async () => {
  await context?.close();
  await browser?.close();
  await served?.stop();
});

async function expectOwnFont(page: Page) {
  await page.evaluate(() => document.fonts.ready);
  const state = await page.evaluate(headingFontState);
  expect(state.family.split(",")[0].replace(/["']/g, "").trim(), state.heading).toBe(PAGE_FONT);
  expect(state.loadedFaces.some((face) => face.startsWith(`${PAGE_FONT} `)), JSON.stringify(state)).toBe(true);
  expect(state.drawnInOwnFont, JSON.stringify(state)).toBe(true);
}

describe("with the network unreachable", () => {
  it("the page asks only its own origin and draws its headings in its own font", async () => {
    const page = await context.newPage();
    await page.goto(served.url("/"));
    await page.getByRole("region", { name: "Sign in" }).waitFor();
    await expectOwnFont(page);

    await page.goto(served.url("/guide"));
    await page.getByText("Short narrated videos for your first interview").waitFor();
    await page.getByRole("list", { name: "Chapters" }).getByRole("button", { name: /1\. Welcome to Torvel/ }).click();
    await expect
      .poll(() => page.evaluate(() => document.querySelector("video")?.currentTime ?? 0), { timeout: 20000 })
      .toBeGreaterThan(0.2);
    await expectOwnFont(page);

    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("region", { name: "Sign in" }).waitFor();
    await page.getByLabel("E-mail").fill(ADA.email);
    await page.getByLabel("Password").fill(ADA.password);
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await page.getByTestId("user-email").waitFor();
    await expectOwnFont(page);

    const origins = new Set(requested.filter((url) => /^https?:/.test(url)).map((url) => new URL(url).origin));
    expect([...origins]).toEqual([served.origin]);
    // The fonts came from the page's origin.
    expect(requested.filter((url) => url.endsWith(".woff2")).length).toBeGreaterThan(0);
  });
});
