// The offline cache worker and the install manifest in Chromium, against a real torvel-service: the
// shell is cached at install, service answers never are, a reload with the service down still opens the
// page (which then shows the offline card), and "Try again" signs back in once the service is up.

import type { Browser, BrowserContext, Page } from "playwright-core";
import { readFileSync, appendFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ServedPage, collectConsole, launchBrowser, newContext } from "./harness";

let served: ServedPage;
let browser: Browser;
let context: BrowserContext;
let page: Page;
let consoleLines: string[];

const ADA = { email: "ada@example.com", password: "analytical-engine" };

beforeAll(async () => {
  served = await ServedPage.start();
  served.addUser(ADA.email, ADA.password);
  browser = await launchBrowser();
  context = await newContext(browser);
  page = await context.newPage();
  consoleLines = collectConsole(page);
  await page.goto(served.url("/torvel"));
  await page.evaluate(() => localStorage.setItem("torvel_manual_signin", "1"));
});

afterAll(async () => {
  await context?.close();
  await browser?.close();
  await served?.stop();
});

// Only lists names: opening a cache that activation is deleting at that moment would create it again.
const cacheNames = () => page.evaluate(() => caches.keys());

const cachedPaths = () =>
  page.evaluate(async () => {
    const names = await caches.keys();
    const out: Record<string, string[]> = {};
    for (const name of names) {
      const cache = await caches.open(name);
      out[name] = (await cache.keys()).map((request) => new URL(request.url).pathname + new URL(request.url).search);
    }
    return out;
  });

describe("install manifest", () => {
  it("is linked from the page and names the app, its icons and the dashboard shortcut", async () => {
    expect(readFileSync(join(served.webDir, "index.html"), "utf8")).toContain('<link rel="manifest" href="/manifest.json" />');
    const manifest = JSON.parse(readFileSync(join(served.webDir, "manifest.json"), "utf8"));
    expect(manifest).toMatchObject({
      name: "AI Torvel - AI Vuredizar Assistant",
      short_name: "AI Torvel",
      start_url: "/",
      display: "standalone",
      background_color: "#0b0f19",
      theme_color: "#15803d",
      orientation: "portrait-primary",
      scope: "/",
      lang: "en",
      categories: ["productivity", "business", "education"],
      shortcuts: [{ name: "Dashboard", short_name: "Dashboard", url: "/dashboard" }],
    });
    expect(manifest.icons.map((icon: { src: string; sizes: string; purpose: string }) => [icon.src, icon.sizes, icon.purpose]))
      .toEqual([["/icon-192.png", "192x192", "any maskable"], ["/icon-512.png", "512x512", "any maskable"]]);
    const response = await fetch(served.direct("/manifest.json"));
    expect(response.status).toBe(200);
    expect(await response.json()).toEqual(manifest);
  });
});

describe("offline cache worker", () => {
  it("registers after load and caches the shell", async () => {
    await page.goto(served.url("/"));
    await page.getByRole("region", { name: "Sign in" }).waitFor();
    await page.waitForFunction(() => navigator.serviceWorker.controller !== null);
    await expect.poll(() => consoleLines).toContain(`log: [PWA] Service Worker registered: ${served.url("/")}`);
    const cached = await cachedPaths();
    expect(Object.keys(cached)).toEqual(["ai-torvel-v1"]);
    expect(cached["ai-torvel-v1"]).toEqual(
      expect.arrayContaining(["/", "/index.html", "/manifest.json", "/icon-192.png", "/icon-512.png", "/apple-touch-icon.png"]),
    );
  });

  it("lets sign-in through to the service and never stores its answers", async () => {
    await page.reload();
    await page.getByLabel("E-mail").fill(ADA.email);
    await page.getByLabel("Password").fill(ADA.password);
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await expect.poll(() => page.getByTestId("user-email").textContent().catch(() => null)).toBe(ADA.email);
    const paths = (await cachedPaths())["ai-torvel-v1"];
    expect(paths.some((path) => /^\/assets\/index-[^/]+\.js$/.test(path))).toBe(true);
    expect(paths.some((path) => /^\/assets\/[^/]+\.css$/.test(path))).toBe(true);
    expect(paths.filter((path) => path.startsWith("/api/"))).toEqual([]);
  });

  it("opens /dashboard from the cache with the service down, shows the offline card, and recovers by itself", async () => {
    await served.stopService();
    const response = await page.goto(served.url("/dashboard"));
    expect(response?.fromServiceWorker()).toBe(true);
    await page.getByRole("heading", { name: "Can't reach Veridane" }).waitFor();
    // The service runs on this computer: the card says so, not that the connection is at fault.
    expect(await page.getByText(/^The Torvel service on this computer is not answering\./).count()).toBe(1);
    expect(await page.evaluate(() => localStorage.getItem("torvel_tokens_v2"))).not.toBeNull();

    await served.startService();
    await expect
      .poll(() => page.getByTestId("user-email").textContent().catch(() => null), { timeout: 15_000 })
      .toBe(ADA.email);
    expect(new URL(page.url()).pathname).toBe("/dashboard");
  });

  it("deletes other caches when a new worker activates", async () => {
    await page.evaluate(() => caches.open("ai-torvel-v0").then((cache) => cache.put("/stale", new Response("old"))));
    expect(Object.keys(await cachedPaths()).sort()).toEqual(["ai-torvel-v0", "ai-torvel-v1"]);
    // A changed worker script is a new version: it installs, takes over and clears what is not its own.
    appendFileSync(join(served.webDir, "sw.js"), "\n// next version\n");
    await page.evaluate(async () => {
      const registration = await navigator.serviceWorker.getRegistration();
      const changed = new Promise((resolve) => navigator.serviceWorker.addEventListener("controllerchange", resolve, { once: true }));
      await registration!.update();
      await changed;
    });
    await expect.poll(cacheNames, { timeout: 10_000 }).toEqual(["ai-torvel-v1"]);
  });
});
