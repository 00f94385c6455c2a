// Signing in from a plain browser against a real torvel-service: the automatic trip to the website's
// connect page and back, e-mail and password, reload, sign-out, and the offline card.

import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { ServedPage, launchBrowser, newContext } from "./harness";

let served: ServedPage;
let browser: Browser;
let context: BrowserContext;
let page: Page;

const ADA = { email: "ada@example.com", password: "analytical-engine" };

beforeAll(async () => {
  served = await ServedPage.start();
  served.addUser(ADA.email, ADA.password);
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

beforeEach(async () => {
  // Worker-free: these flows are about the page and the service, not the offline cache.
  context = await newContext(browser, { serviceWorkers: "block" });
  page = await context.newPage();
});

afterEach(async () => {
  await context?.close();
});

const signInCard = () => page.getByRole("region", { name: "Sign in" });
const dashboardEmail = () => page.getByTestId("user-email");

async function signInWithPassword(email: string, password: string) {
  await page.getByLabel("E-mail").fill(email);
  await page.getByLabel("Password").fill(password);
  await page.getByRole("button", { name: "Sign in", exact: true }).click();
}

describe("the website's connect page", () => {
  it("is where a new browser tab goes first, and a new account comes back signed in", async () => {
    await page.goto(served.url("/"));
    await page.waitForURL((url) => url.pathname === "/torvel/connect");
    expect(new URL(page.url()).searchParams.get("redirect_uri")).toBe(served.url("/auth/callback"));

    await page.getByLabel("E-mail").fill("grace@example.com");
    await page.getByLabel("Password").fill("cobol-1959");
    await page.getByRole("button", { name: "Create account" }).click();

    await expect.poll(() => dashboardEmail().textContent().catch(() => null)).toBe("grace@example.com");
    expect(new URL(page.url()).pathname).toBe("/dashboard");
    expect(await page.evaluate(() => JSON.parse(localStorage.getItem("torvel_tokens_v2") ?? "{}"))).toEqual({
      access: expect.any(String),
      refresh: expect.any(String),
    });
  });

  it("comes back with the cancellation message, then stays put until the user asks", async () => {
    await page.goto(served.url("/dashboard"));
    await page.waitForURL((url) => url.pathname === "/torvel/connect");
    await page.getByRole("link", { name: "Cancel and go back" }).click();

    await expect.poll(() => page.getByRole("alert").textContent().catch(() => null)).toBe("The sign-in was cancelled.");
    expect(new URL(page.url()).pathname).toBe("/");
    // Within two minutes the tab does not leave for the website again on its own.
    await page.reload();
    await signInCard().waitFor();
    expect(new URL(page.url()).pathname).toBe("/");
  });

  it("signs a website session straight back in from Continue with Veridane after a sign-out", async () => {
    await page.goto(served.url("/"));
    await page.waitForURL((url) => url.pathname === "/torvel/connect");
    await page.getByLabel("E-mail").fill(ADA.email);
    await page.getByLabel("Password").fill(ADA.password);
    await page.getByRole("button", { name: "Sign in" }).click();
    await dashboardEmail().waitFor();

    await page.getByRole("button", { name: "Sign out" }).click();
    await signInCard().waitFor();
    await page.reload(); // a manual sign-out is remembered: no automatic trip to the website
    await signInCard().waitFor();
    expect(new URL(page.url()).pathname).toBe("/dashboard");

    await page.getByRole("link", { name: "Continue with Veridane" }).click();
    await expect.poll(() => dashboardEmail().textContent().catch(() => null)).toBe(ADA.email);
    expect(await page.evaluate(() => localStorage.getItem("torvel_manual_signin"))).toBeNull();
  });
});

describe("pages open without signing in", () => {
  it("keeps a fresh tab on /guide instead of sending it to the website", async () => {
    await page.goto(served.url("/guide"));
    await page.waitForFunction(() => document.querySelectorAll("#root > :not(#tv-boot)").length > 0);
    await page.waitForTimeout(1000);
    expect(new URL(page.url()).pathname).toBe("/guide");
  });
});

describe("e-mail and password", () => {
  beforeEach(async () => {
    // A user who signed out before: the page shows the sign-in card instead of leaving for the website.
    // The flag is set from the website's product page, which shares the page's origin here.
    await page.goto(served.url("/torvel"));
    await page.evaluate(() => localStorage.setItem("torvel_manual_signin", "1"));
  });

  it("refuses a wrong password with the service's message and keeps the fields", async () => {
    await page.goto(served.url("/"));
    await signInWithPassword(ADA.email, "wrong password");
    await expect.poll(() => page.getByRole("alert").textContent().catch(() => null)).toBe("Incorrect e-mail or password.");
    expect(await page.getByLabel("E-mail").inputValue()).toBe(ADA.email);
  });

  it("lets the browser check the fields before anything is sent", async () => {
    await page.goto(served.url("/"));
    let sent = 0;
    page.on("request", (request) => request.url().includes("/auth/login") && sent++);
    await signInWithPassword("not-an-address", "x");
    expect(await page.getByLabel("E-mail").evaluate((input: HTMLInputElement) => input.validity.valid)).toBe(false);
    expect(sent).toBe(0);
  });

  it("signs in, survives a reload, and signs out", async () => {
    await page.goto(served.url("/"));
    await signInWithPassword(`  ${ADA.email.toUpperCase()} `, ADA.password);
    await expect.poll(() => dashboardEmail().textContent().catch(() => null)).toBe(ADA.email);
    expect(new URL(page.url()).pathname).toBe("/dashboard");

    await page.reload();
    await expect.poll(() => dashboardEmail().textContent().catch(() => null)).toBe(ADA.email);

    await page.getByRole("button", { name: "Sign out" }).click();
    await signInCard().waitFor();
    expect(await page.evaluate(() => localStorage.getItem("torvel_tokens_v2"))).toBeNull();
    await page.goto(served.url("/"));
    await signInCard().waitFor();
  });

  it("signs in at a guarded address and shows that screen without another history entry", async () => {
    await page.goto(served.url("/dashboard"));
    await signInCard().waitFor();
    const entries = await page.evaluate(() => history.length);
    await signInWithPassword(ADA.email, ADA.password);
    await expect.poll(() => dashboardEmail().textContent().catch(() => null)).toBe(ADA.email);
    expect(new URL(page.url()).pathname).toBe("/dashboard");
    expect(await page.evaluate(() => history.length)).toBe(entries);
  });
});
