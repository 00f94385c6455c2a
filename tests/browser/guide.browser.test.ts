// The guide in a plain browser against a real torvel-service, which serves the chapter videos, posters
// and captions from its website: "/guide" signed out, playing a chapter and moving on at its end, the
// written guide's pictures, and F1 on the dashboard opening help at the tab's chapter.

import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { ServedPage, launchBrowser, newContext } from "./harness";

let served: ServedPage;
let browser: Browser;
let context: BrowserContext;

const ADA = { email: "ada@example.com", password: "analytical-engine" };

beforeAll(async () => {
  served = await ServedPage.start();
  served.addUser(ADA.email, ADA.password);
  browser = await launchBrowser();
});

afterEach(async () => {
  await context?.close();
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

/** A fresh tab that has just tried the website sign-in, so it stays on the page's own sign-in screen. */
async function signedOutPage(): Promise<Page> {
  context = await newContext(browser, { serviceWorkers: "block" });
  await context.addInitScript(() => sessionStorage.setItem("torvel_sso_tried_at", String(Date.now())));
  return context.newPage();
}

async function signedInPage(): Promise<Page> {
  const response = await fetch(served.direct("/api/v1/auth/login"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(ADA),
  });
  const { tokens } = (await response.json()) as { tokens: { access_token: string; refresh_token: string } };
  context = await newContext(browser, { serviceWorkers: "block" });
  await context.addInitScript((pair) => {
    if (!localStorage.getItem("torvel_tokens_v2")) localStorage.setItem("torvel_tokens_v2", JSON.stringify(pair));
  }, { access: tokens.access_token, refresh: tokens.refresh_token });
  return context.newPage();
}

interface PlayerState {
  chapter: string | null;
  source: string | null;
  time: number;
  duration: number;
  paused: boolean;
  cues: number;
}

function player(page: Page, scope = "body"): Promise<PlayerState> {
  return page.evaluate((selector) => {
    const root = document.querySelector(selector)!;
    const frame = root.querySelector<HTMLElement>(".tv-vguide-frame");
    const video = frame?.querySelector("video");
    const track = video?.textTracks[0];
    return {
      chapter: frame?.dataset.chapter ?? null,
      source: video?.currentSrc ?? null,
      time: video?.currentTime ?? 0,
      duration: video?.duration ?? 0,
      paused: video?.paused ?? true,
      cues: track?.cues?.length ?? 0,
    };
  }, scope);
}

describe("the guide", () => {
  it("opens at /guide while signed out, and Back leads to the sign-in screen", async () => {
    const page = await signedOutPage();
    await page.goto(served.url("/guide"));
    await page.getByText("Short narrated videos for your first interview").waitFor();
    expect(new URL(page.url()).pathname).toBe("/guide");
    await page.getByRole("region", { name: "Video guides" }).waitFor();

    // The written guide's pictures are stored with the page and load.
    await page.getByRole("button", { name: /Prefer reading\?/ }).click();
    const picture = page.getByRole("img", { name: "Torvel home screen with the interview form" });
    await picture.scrollIntoViewIfNeeded();
    await expect.poll(() => picture.evaluate((img: HTMLImageElement) => img.complete && img.naturalWidth)).toBeGreaterThan(300);

    await page.getByRole("button", { name: "Back" }).click();
    await page.getByRole("region", { name: "Sign in" }).waitFor();
    expect(new URL(page.url()).pathname).toBe("/dashboard");
  });

  it("plays a chapter with its English captions and moves to the next chapter at its end", async () => {
    const page = await signedOutPage();
    await page.goto(served.url("/guide"));
    const list = page.getByRole("list", { name: "Chapters" });
    await list.getByRole("button", { name: /1\. Welcome to Torvel/ }).click();

    await expect.poll(async () => (await player(page)).time, { timeout: 20000 }).toBeGreaterThan(0.3);
    const welcome = await player(page);
    expect(welcome.chapter).toBe("welcome");
    expect(welcome.source).toBe(served.url("/torvel/guide/welcome.webm"));
    expect(welcome.duration).toBeGreaterThan(10);
    await expect.poll(async () => (await player(page)).cues).toBeGreaterThan(2);

    // Jump to the last second rather than watching the whole minute.
    await page.evaluate(() => {
      const video = document.querySelector<HTMLVideoElement>(".tv-vguide-frame video")!;
      video.currentTime = video.duration - 0.6;
    });
    await expect.poll(async () => (await player(page)).chapter, { timeout: 20000 }).toBe("set-up");
    await expect.poll(async () => (await player(page)).time, { timeout: 20000 }).toBeGreaterThan(0.3);
    const next = await player(page);
    expect(next.source).toBe(served.url("/torvel/guide/set-up.webm"));
    expect(next.paused).toBe(false);
    expect(await list.locator('[aria-current="true"]').textContent()).toContain("2. Set up an interview");
    expect(await page.getByText("Chapter 2 of 7").count()).toBe(1);
  });
});

describe("help on the dashboard", () => {
  it("opens on F1 at the chapter of the current tab and plays it; the guide tab has no help", async () => {
    const page = await signedInPage();
    await page.goto(served.url("/dashboard"));
    await page.getByTestId("user-email").waitFor();
    const nav = page.getByRole("navigation", { name: "Main" });
    await nav.getByRole("button", { name: "Documents" }).click();

    await page.keyboard.press("F1");
    const modal = page.getByRole("dialog", { name: "How to use Torvel" });
    await modal.getByRole("heading", { name: "Your documents" }).waitFor();
    await expect.poll(async () => (await player(page, ".tv-help-modal")).time, { timeout: 20000 }).toBeGreaterThan(0.3);
    expect((await player(page, ".tv-help-modal")).source).toBe(served.url("/torvel/guide/documents.webm"));

    await page.keyboard.press("Escape");
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);

    await nav.getByRole("button", { name: "How to use" }).click();
    await page.getByRole("region", { name: "Video guides" }).waitFor();
    expect(await page.getByRole("button", { name: "Help", exact: true }).count()).toBe(0);
    await page.keyboard.press("F1");
    await page.waitForTimeout(300);
    expect(await page.getByRole("dialog").count()).toBe(0);
  });
});
