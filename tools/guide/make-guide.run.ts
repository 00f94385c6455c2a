// Makes the guide's content from the running program: screenshots of the page served by a real
// torvel-service in Chromium, the seven WebP pictures of the written guide, and the seven narrated
// chapter videos (espeak-ng speech, ffmpeg slides) with their posters and English WebVTT captions.
// Run by make-guide.sh; the outputs are committed.

import { spawnSync } from "node:child_process";
import { mkdirSync, readFileSync, rmSync, statSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { ServedPage, launchBrowser, serviceBin, tempDir } from "../../tests/browser/harness";
import { CHAPTER_LINES, type Slide } from "./narration";

const repo = join(import.meta.dirname, "../..");
const pictureDir = join(repo, "web/public/guide");
const videoDir = join(repo, "service/site/guide");
// Every screen in both themes and at both window sizes, for reviewing the look (served under /torvel/guide/screens/).
const screenDir = join(videoDir, "screens");
const work = tempDir("guide");
const shots = join(work, "shots");
mkdirSync(shots, { recursive: true });
mkdirSync(pictureDir, { recursive: true });
mkdirSync(videoDir, { recursive: true });
rmSync(screenDir, { recursive: true, force: true });
mkdirSync(screenDir, { recursive: true });

const USER = { email: "alex.morgan@example.com", password: "guide-pictures-2024" };
const WIDE = { width: 1280, height: 800 };

function run(command: string, args: string[]): string {
  const result = spawnSync(command, args, { encoding: "utf8", maxBuffer: 64 * 1024 * 1024 });
  if (result.status !== 0) throw new Error(`${command} ${args.join(" ")} failed:\n${result.stderr}`);
  return result.stdout;
}

function log(message: string) {
  process.stdout.write(`[guide] ${message}\n`);
}

// ---------------------------------------------------------------------------------------------------
// The account the pictures show: a CV, two documents, an ended interview with a summary, an open one.

let served: ServedPage;
let token = "";
let refresh = "";

async function api<T = any>(method: string, path: string, body?: unknown, form?: FormData): Promise<T> {
  const headers: Record<string, string> = { Authorization: `Bearer ${token}` };
  if (body !== undefined) headers["Content-Type"] = "application/json";
  const response = await fetch(served.url(path), {
    method,
    headers,
    body: form ?? (body === undefined ? undefined : JSON.stringify(body)),
  });
  const text = await response.text();
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${text}`);
  return (text ? JSON.parse(text) : {}) as T;
}

const CV = `Alex Morgan
Senior Program Manager

Experience
Siemens Mobility, Program Manager, 2019 to today: led a rail signalling program of 40 engineers across
three countries; delivered the new interlocking release four weeks early; introduced SAFe and cut
release planning from six weeks to two.
Bosch, Project Lead, 2015 to 2019: ran the rollout of a plant data platform to twelve factories.

Skills
Program management, SAFe, risk management, stakeholder management, budgeting, agile coaching.
Certifications: PMP, SAFe Program Consultant.
`;

const JOB_AD = `Senior Program Manager, Digital Rail (Siemens). You will lead a cross-functional program of software
and hardware teams, own the integrated plan, risks and budget, and report to the steering committee.
We look for 8+ years of program management, SAFe experience and excellent stakeholder skills.`;

async function prepareAccount(): Promise<{ openId: string; endedId: string }> {
  served.addUser(USER.email, USER.password);
  const cvFile = join(work, "alex-morgan-cv.txt");
  writeFileSync(cvFile, CV);
  run(serviceBin, ["cv", "add", USER.email, cvFile, "--title", "Alex Morgan – Program Manager", "--primary", "--data", served.dataDir]);

  const login = await fetch(served.url("/api/v1/auth/login"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(USER),
  });
  const { tokens } = (await login.json()) as { tokens: { access_token: string; refresh_token: string } };
  token = tokens.access_token;
  refresh = tokens.refresh_token;

  for (const [name, text] of [
    ["siemens-job-advert.txt", JOB_AD],
    ["stories-to-tell.txt", "The interlocking release: how I brought it in four weeks early by splitting the integration tests.\nThe supplier crisis of 2021 and how the steering committee kept its trust."],
  ]) {
    const form = new FormData();
    form.append("file", new Blob([text], { type: "text/plain" }), name);
    await api("POST", "/api/v1/torvel/console/documents", undefined, form);
  }

  const sessions = "/api/v1/torvel/console/sessions";
  const ended = await api<{ session: { id: string } }>("POST", sessions, {
    title: "Program Manager · Bosch", mode: "non-coding", language: "en", client: "web",
    company: "Bosch", role: "Program Manager", auto_answer: true,
  });
  for (const text of [
    "Can you tell me about a program you rescued when it was late?",
    "How do you handle a supplier who keeps missing deadlines?",
  ]) {
    await api("POST", `${sessions}/${ended.session.id}/transcript`, { speaker: "interviewer", text, answer: "auto" });
  }
  await api("POST", `${sessions}/${ended.session.id}/close`, {});

  const open = await api<{ session: { id: string } }>("POST", sessions, {
    title: "Senior Program Manager · Siemens", mode: "non-coding", language: "en", client: "web",
    company: "Siemens", role: "Senior Program Manager", job_description: JOB_AD, auto_answer: true,
    instructions: "Keep answers under a minute. Mention my SAFe certification.",
  });
  const id = open.session.id;
  await api("POST", `${sessions}/${id}/transcript`, { speaker: "interviewer", text: "Thanks for joining us today, Alex." });
  await api("POST", `${sessions}/${id}/transcript`, { speaker: "user", text: "Thank you, I am glad to be here." });
  await api("POST", `${sessions}/${id}/transcript`, { speaker: "interviewer", text: "How do you keep a program of forty engineers aligned across three countries?" });
  await api("POST", `${sessions}/${id}/transcript`, { speaker: "user", text: "Good question, let me think about the planning side first." });
  await api("POST", `${sessions}/${id}/transcript`, { speaker: "interviewer", text: "What would you do in your first ninety days in this role?" });
  return { openId: id, endedId: ended.session.id };
}

// ---------------------------------------------------------------------------------------------------
// Screenshots

let browser: Browser;

async function context(options: { signedIn: boolean; theme?: "dark" | "light"; viewport?: { width: number; height: number } }): Promise<BrowserContext> {
  const created = await browser.newContext({
    viewport: options.viewport ?? WIDE,
    deviceScaleFactor: 1,
    serviceWorkers: "block",
    colorScheme: "dark",
  });
  await created.addInitScript(
    ({ pair, theme }) => {
      sessionStorage.setItem("torvel_sso_tried_at", String(Date.now()));
      if (theme) localStorage.setItem("torvel.theme", theme);
      if (pair && !localStorage.getItem("torvel_tokens_v2")) localStorage.setItem("torvel_tokens_v2", JSON.stringify(pair));
    },
    { pair: options.signedIn ? { access: token, refresh } : null, theme: options.theme ?? "dark" },
  );
  return created;
}

async function settle(page: Page, ms = 600) {
  await page.evaluate(() => document.fonts?.ready);
  await page.waitForTimeout(ms);
}

async function shoot(page: Page, name: string) {
  await settle(page);
  await page.screenshot({ path: join(shots, `${name}.png`), animations: "disabled", caret: "hide" });
  log(`shot ${name}`);
}

async function dashboard(page: Page) {
  await page.goto(served.url("/dashboard"));
  await page.getByTestId("user-email").waitFor();
}

async function tab(page: Page, label: string) {
  await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: label }).click();
}

async function takeShots(ids: { openId: string; endedId: string }) {
  // Signed out: the sign-in card, narrow.
  {
    const c = await context({ signedIn: false, viewport: { width: 520, height: 760 } });
    const page = await c.newPage();
    await page.goto(served.url("/"));
    await page.getByRole("region", { name: "Sign in" }).waitFor();
    await shoot(page, "signin");
    await c.close();
  }

  const c = await context({ signedIn: true });
  const page = await c.newPage();
  await dashboard(page);
  await shoot(page, "home-empty");
  await page.getByLabel("Company").fill("Siemens");
  await page.getByLabel("Role").fill("Senior Program Manager");
  await page.getByLabel(/Job description/).fill(JOB_AD);
  await shoot(page, "form-filled");
  await page.getByLabel(/Instructions for Torvel/).fill("Keep answers under a minute. Mention my SAFe certification.");
  await page.getByLabel(/Instructions for Torvel/).scrollIntoViewIfNeeded();
  await shoot(page, "form-options");
  await page.evaluate(() => window.scrollTo(0, 0));
  await shoot(page, "home");

  await tab(page, "Documents");
  await shoot(page, "docs");
  await tab(page, "History");
  await shoot(page, "history");
  const endedRow = page.getByRole("button", { name: "Summary" }).first();
  await endedRow.click();
  await shoot(page, "history-summary");
  await tab(page, "Settings");
  await shoot(page, "settings");
  await page.getByRole("radio", { name: /Light/ }).click();
  await shoot(page, "settings-light");
  await page.getByRole("radio", { name: /Dark/ }).click();
  await tab(page, "New interview");
  await page.keyboard.press("F1");
  await page.getByRole("dialog", { name: "How to use Torvel" }).waitFor();
  await page.evaluate(() => document.querySelectorAll("video").forEach((v) => v.pause()));
  await shoot(page, "help");
  await page.keyboard.press("Escape");

  // The live interview of the open session, wide and small.
  await page.goto(served.url(`/session/${ids.openId}`));
  await page.getByRole("heading", { name: /Answers/ }).first().waitFor({ timeout: 20000 }).catch(() => undefined);
  await settle(page, 2500);
  await shoot(page, "session");
  await shoot(page, "session-new");
  const typed = page.getByLabel("Type a question");
  if (await typed.count()) {
    await typed.fill("Why do you want to work for Siemens?");
    await shoot(page, "session-typed");
    await typed.press("Enter");
    await settle(page, 2500);
    await shoot(page, "session");
  } else {
    await shoot(page, "session-typed");
  }
  await page.setViewportSize({ width: 420, height: 780 });
  await shoot(page, "small");
  await page.setViewportSize({ width: 400, height: 800 });
  const conversation = page.getByRole("tab", { name: /Conversation/ });
  if (await conversation.count()) await conversation.click();
  await shoot(page, "ext");
  await page.setViewportSize(WIDE);

  await page.goto(served.url(`/panel/${ids.openId}`));
  await page.setViewportSize({ width: 380, height: 560 });
  await settle(page, 2500);
  await shoot(page, "panel");
  await page.setViewportSize(WIDE);

  await page.goto(served.url(`/session/${ids.openId}/mobile`));
  await settle(page, 2500);
  await shoot(page, "mobile");
  await c.close();
}

const SCREEN_SIZES = [WIDE, { width: 800, height: 600 }];
// The answers window is a small window of its own; it is shown at the size it opens with.
const ANSWERS_WINDOW = { width: 380, height: 560 };

async function shootScreen(page: Page, name: string) {
  await settle(page);
  const file = join(shots, `screen-${name}.png`);
  await page.screenshot({ path: file, animations: "disabled", caret: "hide" });
  run("ffmpeg", ["-loglevel", "error", "-y", "-i", file, "-c:v", "libwebp", "-quality", "75", "-compression_level", "6",
    join(screenDir, `${name}.webp`)]);
}

async function takeScreenSet(ids: { openId: string; endedId: string }) {
  for (const theme of ["dark", "light"] as const) {
    for (const viewport of SCREEN_SIZES) {
      const size = `${viewport.width}x${viewport.height}`;
      const at = (screen: string) => `${screen}-${theme}-${size}`;
      const signedOut = await context({ signedIn: false, theme, viewport });
      const first = await signedOut.newPage();
      await first.goto(served.url("/"));
      await first.getByRole("region", { name: "Sign in" }).waitFor();
      await shootScreen(first, at("sign-in"));
      await signedOut.close();

      const c = await context({ signedIn: true, theme, viewport });
      const page = await c.newPage();
      await page.goto(served.url("/dashboard"));
      // A small window folds the sidebar: the account's name is there but not shown.
      await page.getByTestId("user-email").waitFor({ state: "attached" });
      await shootScreen(page, at("new-interview"));
      for (const [label, screen] of [["Documents", "documents"], ["History", "history"], ["Settings", "settings"]]) {
        await tab(page, label);
        await shootScreen(page, at(screen));
      }
      await page.goto(served.url(`/history/${ids.endedId}`));
      await page.getByRole("heading", { level: 1 }).first().waitFor();
      await shootScreen(page, at("summary"));
      await page.goto(served.url(`/session/${ids.openId}`));
      await page.getByRole("heading", { level: 1 }).first().waitFor();
      await settle(page, 2000);
      await shootScreen(page, at("live"));
      await c.close();
    }
    const panel = await context({ signedIn: true, theme, viewport: ANSWERS_WINDOW });
    const page = await panel.newPage();
    await page.goto(served.url(`/panel/${ids.openId}`));
    await settle(page, 2000);
    await shootScreen(page, `answers-window-${theme}`);
    await panel.close();
  }
  log(`screen set: ${SCREEN_SIZES.length * 2 * 7 + 2} pictures`);
}

// ---------------------------------------------------------------------------------------------------
// Pictures and videos

function webp(name: string, out = name) {
  run("ffmpeg", ["-loglevel", "error", "-y", "-i", join(shots, `${name}.png`), "-c:v", "libwebp", "-quality", "78",
    "-compression_level", "6", join(pictureDir, `${out}.webp`)]);
}

/** Seconds of sound in a 16-bit mono WAV file from espeak-ng. */
function wavSeconds(file: string): { seconds: number; rate: number; pcm: Buffer } {
  const wav = readFileSync(file);
  const rate = wav.readUInt32LE(24);
  let pos = 12;
  while (pos < wav.length) {
    const id = wav.toString("latin1", pos, pos + 4);
    const size = wav.readUInt32LE(pos + 4);
    if (id === "data") {
      // espeak-ng writes a placeholder size when writing to a file it streams: trust the file length.
      const pcm = wav.subarray(pos + 8, Math.min(wav.length, pos + 8 + (size === 0xffffffff || size === 0 ? wav.length : size)));
      return { seconds: pcm.length / 2 / rate, rate, pcm };
    }
    pos += 8 + size + (size & 1);
  }
  throw new Error(`no sound in ${file}`);
}

function wavFile(pcm: Buffer, rate: number): Buffer {
  const header = Buffer.alloc(44);
  header.write("RIFF", 0, "latin1");
  header.writeUInt32LE(36 + pcm.length, 4);
  header.write("WAVEfmt ", 8, "latin1");
  header.writeUInt32LE(16, 16);
  header.writeUInt16LE(1, 20);
  header.writeUInt16LE(1, 22);
  header.writeUInt32LE(rate, 24);
  header.writeUInt32LE(rate * 2, 28);
  header.writeUInt16LE(2, 32);
  header.writeUInt16LE(16, 34);
  header.write("data", 36, "latin1");
  header.writeUInt32LE(pcm.length, 40);
  return Buffer.concat([header, pcm]);
}

function vttTime(seconds: number): string {
  const ms = Math.round(seconds * 1000);
  const h = Math.floor(ms / 3600000);
  const m = Math.floor((ms % 3600000) / 60000);
  const s = Math.floor((ms % 60000) / 1000);
  const pad = (n: number, w = 2) => String(n).padStart(w, "0");
  return `${pad(h)}:${pad(m)}:${pad(s)}.${pad(ms % 1000, 3)}`;
}

const GAP_SECONDS = 0.45;
const LEAD_SECONDS = 0.6;

function makeChapter(id: string) {
  const lines = CHAPTER_LINES[id];
  const dir = join(work, id);
  mkdirSync(dir, { recursive: true });

  // Narration: one take per line, joined with short pauses; each line becomes one caption.
  const parts: Buffer[] = [];
  const cues: string[] = ["WEBVTT", ""];
  let rate = 22050;
  let t = LEAD_SECONDS;
  const slideTimes: { slide: Slide; start: number; end: number }[] = [];
  lines.forEach((line, i) => {
    const file = join(dir, `line-${i}.wav`);
    run("espeak-ng", ["-v", "en-us", "-s", "158", "-p", "45", "-g", "2", "-w", file, line.text]);
    const take = wavSeconds(file);
    rate = take.rate;
    if (i === 0) parts.push(Buffer.alloc(Math.round(LEAD_SECONDS * rate) * 2));
    parts.push(take.pcm, Buffer.alloc(Math.round(GAP_SECONDS * rate) * 2));
    const start = t;
    const end = t + take.seconds;
    cues.push(String(i + 1), `${vttTime(start)} --> ${vttTime(end)}`, line.text, "");
    const last = slideTimes[slideTimes.length - 1];
    if (last && last.slide === line.slide) last.end = end + GAP_SECONDS;
    else slideTimes.push({ slide: line.slide, start: i === 0 ? 0 : start, end: end + GAP_SECONDS });
    t = end + GAP_SECONDS;
  });
  const total = t + 0.4;
  parts.push(Buffer.alloc(Math.round(0.4 * rate) * 2));
  writeFileSync(join(dir, "narration.wav"), wavFile(Buffer.concat(parts), rate));
  writeFileSync(join(videoDir, `${id}.vtt`), cues.join("\n"));

  // Slides: each screenshot for as long as its lines are spoken.
  const list: string[] = [];
  slideTimes.forEach((slide, i) => {
    const next = slideTimes[i + 1];
    const duration = (next ? next.start : total) - slide.start;
    list.push(`file '${join(shots, `${slide.slide}.png`)}'`, `duration ${duration.toFixed(3)}`);
  });
  // The concat reader takes the last duration only when the file is named once more.
  list.push(`file '${join(shots, `${slideTimes[slideTimes.length - 1].slide}.png`)}'`);
  writeFileSync(join(dir, "slides.txt"), list.join("\n") + "\n");

  // Small files: 800×500 stills, a keyframe where the slide changes, speech-grade mono sound.
  const frame = "scale=800:500:force_original_aspect_ratio=decrease,pad=800:500:(ow-iw)/2:(oh-ih)/2:color=0x020926";
  run("ffmpeg", [
    "-loglevel", "error", "-y",
    "-f", "concat", "-safe", "0", "-i", join(dir, "slides.txt"),
    "-i", join(dir, "narration.wav"),
    "-vf", `${frame},fps=5,format=yuv420p`,
    // WebM (VP9 + Opus): GStreamer's base and good plugins, which WebKitGTK depends on, decode it, and so
    // does Chromium; H.264 would need decoders a Debian desktop lacks. Long keyframe spacing suits stills.
    "-c:v", "libvpx-vp9", "-crf", "42", "-b:v", "0", "-g", "600", "-deadline", "good", "-cpu-used", "2",
    "-row-mt", "1", "-threads", "2",
    "-c:a", "libopus", "-b:a", "24k", "-ac", "1",
    "-t", total.toFixed(3),
    join(videoDir, `${id}.webm`),
  ]);
  run("ffmpeg", ["-loglevel", "error", "-y", "-i", join(shots, `${slideTimes[0].slide}.png`), "-vf", frame, "-q:v", "8",
    join(videoDir, `${id}.jpg`)]);
  const size = (name: string) => Math.round(statSync(join(videoDir, name)).size / 1024);
  log(`${id}: ${total.toFixed(1)} s, ${size(`${id}.webm`)} KB video, ${size(`${id}.jpg`)} KB poster`);
}

// ---------------------------------------------------------------------------------------------------

test("guide content", async () => {
  served = await ServedPage.start();
  browser = await launchBrowser();
  try {
    const ids = await prepareAccount();
    await takeShots(ids);
    await takeScreenSet(ids);
    for (const name of ["signin", "home", "session", "small", "panel", "history", "ext"]) webp(name);
    for (const id of Object.keys(CHAPTER_LINES)) makeChapter(id);
  } finally {
    await browser.close();
    await served.stop();
    rmSync(work, { recursive: true, force: true });
  }
});
