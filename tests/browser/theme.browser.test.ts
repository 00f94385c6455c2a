// The light and dark looks in Chromium: the first paint, the start-up shell's, already has the right
// colours (the page code is held back while it is measured), the page keeps it, and a running page
// follows the system and the choices that other windows store.

import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { ServedPage, launchBrowser, newContext, pixel } from "./harness";

let served: ServedPage;
let browser: Browser;
let context: BrowserContext;

const LIGHT_BG: [number, number, number] = [0xf4, 0xf7, 0xfb];
const DARK_BG: [number, number, number] = [0x02, 0x09, 0x26];
// A point of the background away from the centred card and off the 44-pixel grid lines.
const SPOT = { x: 30, y: 730 };

beforeAll(async () => {
  served = await ServedPage.start();
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

afterEach(async () => {
  await context?.close();
});

/** A browser profile on a light or dark computer, with a stored theme choice and no website trip. */
async function profile(system: "light" | "dark", stored?: string): Promise<Page> {
  context = await newContext(browser, { colorScheme: system, serviceWorkers: "block" });
  const page = await context.newPage();
  await page.goto(served.url("/torvel"));
  await page.evaluate((choice) => {
    localStorage.setItem("torvel_manual_signin", "1");
    if (choice !== undefined) localStorage.setItem("torvel.theme", choice);
  }, stored);
  return page;
}

/** Loads "/" with the page code held back, gives the look of that first paint, then lets the code run. */
async function firstPaint(page: Page) {
  let release!: () => void;
  const held = new Promise<void>((resolve) => (release = resolve));
  await page.route(/\/assets\/index-[^/]*\.js$/, async (route) => {
    await held;
    await route.continue();
  });
  await page.goto(served.url("/"), { waitUntil: "commit" });
  // The stylesheet blocks rendering, so the first paint comes once it has loaded: measure from then on.
  await page.waitForFunction(
    () =>
      document.documentElement.hasAttribute("data-theme") &&
      document.body !== null &&
      getComputedStyle(document.body).fontFamily.includes("Plus Jakarta Sans"),
  );
  const before = {
    theme: await page.evaluate(() => document.documentElement.dataset.theme),
    colour: await pixel(page, SPOT.x, SPOT.y),
    rendered: await page.evaluate(() => document.querySelectorAll("#root > :not(#tv-boot)").length),
    // The start-up shell's logo, drawn in the colours of the look chosen before the first paint.
    logo: await page.evaluate(() => getComputedStyle(document.querySelector("#tv-boot .tv-boot-t")!).stroke),
  };
  // The shell is painted without the page's code.
  await page.waitForFunction(() => performance.getEntriesByName("first-contentful-paint").length > 0);
  release();
  await page.getByRole("region", { name: "Sign in" }).waitFor();
  const after = {
    theme: await page.evaluate(() => document.documentElement.dataset.theme),
    colour: await pixel(page, SPOT.x, SPOT.y),
    logo: await page.locator("img.tv-logo").getAttribute("src"),
  };
  return { before, after };
}

describe("before the first paint", () => {
  it("is light on a light computer with no stored choice, and stays so once the page runs", async () => {
    const { before, after } = await firstPaint(await profile("light"));
    expect(before).toEqual({ theme: "light", colour: LIGHT_BG, rendered: 0, logo: "rgb(13, 138, 146)" });
    expect(after).toEqual({ theme: "light", colour: LIGHT_BG, logo: "/torvel.svg" });
  });

  it("is dark from the start when dark is stored on a light computer", async () => {
    const { before, after } = await firstPaint(await profile("light", "dark"));
    expect(before).toEqual({ theme: "dark", colour: DARK_BG, rendered: 0, logo: "rgb(107, 218, 223)" });
    expect(after).toEqual({ theme: "dark", colour: DARK_BG, logo: "/torvel-dark.svg" });
  });
});

describe("while the page runs", () => {
  const theme = (page: Page) => page.evaluate(() => document.documentElement.dataset.theme);

  it("follows the computer while the choice is system, and another window's choice at once", async () => {
    const main = await profile("light");
    await main.goto(served.url("/"));
    await main.getByRole("region", { name: "Sign in" }).waitFor();
    expect(await theme(main)).toBe("light");

    await main.emulateMedia({ colorScheme: "dark" });
    await expect.poll(() => theme(main)).toBe("dark");
    expect(await main.locator("img.tv-logo").getAttribute("src")).toBe("/torvel-dark.svg");

    // A second window of the same origin stores "light", as the settings tab does.
    const other = await context.newPage();
    await other.goto(served.url("/torvel"));
    await other.evaluate(() => localStorage.setItem("torvel.theme", "light"));
    await expect.poll(() => theme(main)).toBe("light");
    expect(await main.locator("img.tv-logo").getAttribute("src")).toBe("/torvel.svg");

    // With an explicit choice the computer's setting no longer matters.
    await main.emulateMedia({ colorScheme: "light" });
    await main.emulateMedia({ colorScheme: "dark" });
    await main.waitForTimeout(300);
    expect(await theme(main)).toBe("light");
  });
});
