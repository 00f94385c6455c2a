// The service goes away in the middle of an interview and comes back: the live screen says so in plain
// words (never the engine's "Failed to fetch") and the banner clears itself once the service answers.

import type { Browser } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ServedPage, launchBrowser, newContext } from "./harness";

const USER = { email: "mae@example.com", password: "endeavour-1992-sts" };
const UNREACHABLE = "Could not reach the Veridane service. Check that it is running and try again.";

let served: ServedPage;
let browser: Browser;

beforeAll(async () => {
  served = await ServedPage.start();
  served.addUser(USER.email, USER.password);
  browser = await launchBrowser();
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

describe("the service out of reach mid-interview", () => {
  it("shows the plain banner while it is down and clears it when it answers again", async () => {
    const login = await fetch(served.direct("/api/v1/auth/login"), {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify(USER),
    });
    const { tokens } = await login.json();
    const created = await fetch(served.direct("/api/v1/torvel/console/sessions"), {
      method: "POST",
      headers: { Authorization: `Bearer ${tokens.access_token}`, "Content-Type": "application/json" },
      body: JSON.stringify({ title: "Platform engineer", language: "en", mode: "non-coding", client: "web" }),
    });
    const { session } = await created.json();

    const context = await newContext(browser, { serviceWorkers: "block" });
    await context.addInitScript((pair) => {
      localStorage.setItem("torvel_tokens_v2", JSON.stringify({ access: pair.access_token, refresh: pair.refresh_token }));
    }, tokens);
    const page = await context.newPage();
    try {
      await page.goto(served.url(`/session/${encodeURIComponent(session.id)}`));
      await expect.poll(() => page.getByTestId("status-pill").textContent(), { timeout: 20_000 }).toBe("Not listening");
      const banner = page.locator(".tv-live-banner[role=alert]");
      expect(await banner.count()).toBe(0);

      await served.stopService();
      await expect.poll(() => banner.textContent(), { timeout: 20_000 }).toBe(UNREACHABLE);

      await served.startService();
      await expect.poll(() => banner.count(), { timeout: 20_000 }).toBe(0);
      expect(await page.getByText("Platform engineer").count()).toBeGreaterThan(0);
    } finally {
      await context.close();
    }
  });
});
