// The guide inside the desktop program: the page at torvel://localhost plays the chapter videos from the
// service's website, another origin, and reads their English captions across origins.

import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { PagesService } from "./apiPort";
import { Desktop, Display, waitFor } from "./harness";

let display: Display;
let desktop: Desktop;
let service: PagesService;

beforeAll(async () => {
  // The page was built with one website origin, the local service's: it serves the guide there.
  service = await PagesService.start();
  display = await Display.start();
  desktop = await Desktop.start({ display });
});

afterAll(async () => {
  await desktop?.quit();
  await display?.stop();
  await service?.stop();
});

describe("the guide in the desktop program", () => {
  it("loads a chapter's video and its captions from the website, and the written guide's stored pictures", async () => {
    await desktop.driver.executeScript(`location.href = "/guide";`);
    await desktop.waitForPage();
    const state = () =>
      desktop.driver.executeScript<{ duration: number; cues: number; error: number | null; failed: boolean; mode: string | null; trackState: number | null }>(`
        const video = document.querySelector(".tv-vguide-frame video");
        const track = video && video.textTracks[0];
        return {
          duration: video ? video.duration || 0 : 0,
          cues: track && track.cues ? track.cues.length : 0,
          error: video && video.error ? video.error.code : null,
          failed: !!document.querySelector(".tv-vguide-failed"),
          mode: track ? track.mode : null,
          trackState: video && video.querySelector("track") ? video.querySelector("track").readyState : null,
        };`);
    let seen = {};
    await waitFor("the video's metadata and captions", async () => {
      const s = await state();
      seen = s;
      if (s.failed || s.error) throw new Error(`the video failed: ${JSON.stringify(s)}`);
      return s.duration > 10 && s.cues > 2;
    }, 30000).catch((error) => {
      throw new Error(`${error.message}; last seen ${JSON.stringify(seen)}`);
    });
    expect((await state()).failed).toBe(false);

    const picture = await desktop.driver.executeAsyncScript<number>(`
      const done = arguments[0];
      const img = new Image();
      img.onload = () => done(img.naturalWidth);
      img.onerror = () => done(0);
      img.src = "/guide/session.webp";`);
    expect(picture).toBeGreaterThan(600);
  });
});
