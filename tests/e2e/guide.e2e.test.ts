// The guide inside the desktop program: the page at torvel://localhost plays the chapter videos from the
// service's website, another origin, and reads their English captions across origins.

import { spawn, type ChildProcess } from "node:child_process";
import { rmSync } from "node:fs";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { claimPort, portOf } from "./apiPort";
import { Desktop, Display, serviceBin, tempDir, waitFor } from "./harness";
import { apiOrigin } from "./listeningRig";

let display: Display;
let desktop: Desktop;
let service: ChildProcess;
let releasePort: (() => void) | undefined;
let serviceData: string;

beforeAll(async () => {
  // The page was built with one website origin; the service listens there.
  const site = apiOrigin();
  serviceData = tempDir("guide-service");
  releasePort = await claimPort(portOf(site));
  service = spawn(serviceBin, ["serve", "--port", new URL(site).port || "80", "--data", serviceData], {
    stdio: ["ignore", "inherit", "inherit"],
  });
  let exited = false;
  service.once("exit", () => (exited = true));
  await waitFor(`torvel-service on ${site}`, async () => {
    if (exited) throw new Error(`torvel-service could not listen on ${site}; is another service running there?`);
    return (await fetch(`${site}/torvel`).catch(() => undefined)) !== undefined;
  });
  display = await Display.start();
  desktop = await Desktop.start({ display });
});

afterAll(async () => {
  await desktop?.quit();
  await display?.stop();
  if (service && service.exitCode === null && service.signalCode === null) {
    const gone = new Promise((resolve) => service.once("exit", resolve));
    service.kill("SIGTERM");
    await gone;
  }
  releasePort?.();
  if (serviceData) rmSync(serviceData, { recursive: true, force: true });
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
