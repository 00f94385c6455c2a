// The live interview in the real desktop program: the floating answers panel opened from the session,
// showing the newest answer as the service writes it, and the main window's toggle following the panel
// when it is closed by its own button; the conversation following its newest line while leaving a reader
// who scrolled up in place; the screenshot answer from the native screen capture; and the hidden switch
// telling the truth on X11.

import { spawn } from "node:child_process";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { PagesService } from "./apiPort";
import { Desktop, Display, waitFor } from "./harness";

const ADA = { email: "ada@example.com", password: "analytical-engine-1843" };
const SESSIONS = "/api/v1/torvel/console/sessions";

let display: Display;
let service: PagesService;
let desktop: Desktop;
let tokens: { access_token: string; refresh_token: string };
let main: string;

async function api<T = any>(method: string, path: string, body?: unknown): Promise<T> {
  const response = await fetch(service.origin + path, {
    method,
    headers: { Authorization: `Bearer ${tokens.access_token}`, "Content-Type": "application/json" },
    body: body === undefined ? undefined : JSON.stringify(body),
  });
  if (!response.ok) throw new Error(`${method} ${path}: ${response.status} ${await response.text()}`);
  return (await response.json()) as T;
}

/** Defines, in the current window, the button whose accessible name or text is `name`. */
const FIND_BUTTON = `function findButton(name) {
  return [...document.querySelectorAll("button")].find(
    (b) => (b.getAttribute("aria-label") || b.textContent || "").trim() === name) || null;
}`;

async function button(name: string): Promise<{ pressed: string | null; disabled: boolean } | null> {
  return desktop.driver.executeScript(
    `${FIND_BUTTON} const b = findButton(arguments[0]);
     return b ? { pressed: b.getAttribute("aria-pressed"), disabled: b.disabled } : null;`,
    name,
  );
}

async function click(name: string): Promise<void> {
  await waitFor(`the button ${name}`, () => button(name));
  await desktop.driver.executeScript(`${FIND_BUTTON} findButton(arguments[0]).click();`, name);
}

/** Presses a button that closes the window it is in: the driver may lose the window before it answers. */
async function clickClosing(name: string): Promise<void> {
  await waitFor(`the button ${name}`, () => button(name));
  await desktop.driver
    .executeScript(`${FIND_BUTTON} const b = findButton(arguments[0]); setTimeout(() => b.click(), 100);`, name)
    .catch(() => undefined);
}

const bodyText = () => desktop.driver.executeScript<string>("return document.body.innerText");

beforeAll(async () => {
  display = await Display.start();
  service = await PagesService.start();
  service.addUser(ADA.email, ADA.password);
  const login = await fetch(`${service.origin}/api/v1/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(ADA),
  });
  tokens = (await login.json()).tokens;
  desktop = await Desktop.start({ display });
  main = await desktop.driver.getWindowHandle();
  // Signed in the way the sign-in screen leaves it: the token pair in the web view's storage.
  await desktop.driver.executeScript(
    "localStorage.setItem('torvel_tokens_v2', JSON.stringify({ access: arguments[0], refresh: arguments[1] }));",
    tokens.access_token,
    tokens.refresh_token,
  );
});

afterAll(async () => {
  await desktop?.quit();
  await service?.stop();
  await display?.stop();
});

/** A new session opened in the main window; with `lines`, a conversation of that many lines before. */
async function openSession(lines = 0): Promise<string> {
  const { session } = await api<{ session: { id: string } }>("POST", SESSIONS, {
    title: "Kestrel interview",
    mode: "coding",
    language: "en",
    client: "desktop",
    auto_answer: lines === 0,
  });
  for (let i = 0; i < lines; i++) {
    await api("POST", `${SESSIONS}/${session.id}/transcript`, { speaker: i % 2 ? "user" : "interviewer", text: `Line ${i} of a long interview.`, answer: "auto" });
  }
  await desktop.driver.switchTo().window(main);
  await desktop.driver.executeScript("location.href = arguments[0];", `/session/${session.id}`);
  await desktop.waitForPage();
  await waitFor("the live session screen", async () => (await bodyText()).includes("Torvel suggests"));
  return session.id;
}

describe("live interview in the desktop program", () => {
  it("opens the floating panel, shows the newest answer there, and follows the panel closing itself", async () => {
    const id = await openSession();
    await waitFor("the panel toggle", async () => (await button("Floating panel"))?.pressed === "false");
    await click("Floating panel");
    await waitFor("the toggle pressed", async () => (await button("Close panel"))?.pressed === "true");

    const panel = await waitFor("the panel's browsing context", async () =>
      (await desktop.driver.getAllWindowHandles()).find((handle: string) => handle !== main));
    await desktop.driver.switchTo().window(panel);
    await desktop.waitForPage();
    expect(await desktop.driver.executeScript("return location.pathname")).toBe(`/panel/${id}`);
    await waitFor("the empty panel", async () => (await bodyText()).includes("The next answer appears here."));

    // The service writes an answer outside the program (as it does for a heard question): the panel's
    // 2-second read brings it; the allowance above 2 s is for a request and a redraw on a busy machine.
    await api("POST", `${SESSIONS}/${id}/transcript`, { speaker: "interviewer", text: "How would you design a rate limiter?", answer: "now" });
    await waitFor("the answer in the panel", async () => (await bodyText()).includes("How would you design a rate limiter?"), 4500);
    expect(await bodyText()).toContain("Copy answer");

    await clickClosing("Close the panel");
    await waitFor("the panel gone", async () => (await desktop.driver.getAllWindowHandles()).length === 1);
    await desktop.driver.switchTo().window(main);
    await waitFor("the toggle released", async () => (await button("Floating panel"))?.pressed === "false");
    expect(await desktop.invoke("is_panel_open")).toEqual({ ok: false });
  });

  it("keeps the newest line in view as lines come, and leaves a user who scrolled up to read in place", async () => {
    const id = await openSession(150);
    // The conversation's scroll box: where the line with a text sits in it, and whether the newest line shows.
    const view = (wanted: string) =>
      desktop.driver.executeScript<{ count: number; newestInView: boolean; offset: number }>(
        `const body = document.querySelector(".tv-live-conv .tv-live-panel-body");
         const lines = [...body.querySelectorAll("li.tv-live-line")];
         const box = body.getBoundingClientRect();
         const last = lines[lines.length - 1]?.getBoundingClientRect();
         const line = lines.find((li) => li.querySelector("p").textContent === arguments[0]);
         return { count: lines.length, newestInView: !!last && last.top >= box.top && last.bottom <= box.bottom + 1,
                  offset: line ? Math.round(line.getBoundingClientRect().top - box.top) : NaN };`,
        wanted,
      );
    const afterTwoFrames = () =>
      desktop.driver.executeAsyncScript("const done = arguments[0]; requestAnimationFrame(() => requestAnimationFrame(done));");
    const addLine = async (text: string, count: number) => {
      await api("POST", `${SESSIONS}/${id}/transcript`, { speaker: "interviewer", text, answer: "auto" });
      await waitFor(`line ${count} on screen`, async () => (await view(text)).count === count, 6000);
      await afterTwoFrames();
    };

    await waitFor("the newest line in view on opening", async () => (await view("")).newestInView);
    await addLine("A newer question?", 151);
    expect((await view("")).newestInView).toBe(true);

    // Scrolled up to an older line, the reader stays on it while lines come.
    await desktop.driver.executeScript(
      `const body = document.querySelector(".tv-live-conv .tv-live-panel-body");
       const line = [...body.querySelectorAll("li.tv-live-line")].find((li) => li.querySelector("p").textContent === "Line 100 of a long interview.");
       line.scrollIntoView({ block: "start" });`,
    );
    await afterTwoFrames();
    const place = (await view("Line 100 of a long interview.")).offset;
    expect((await view("")).newestInView).toBe(false);
    await addLine("Asked while reading?", 152);
    expect(await view("Line 100 of a long interview.")).toMatchObject({ offset: place, newestInView: false });

    // Back at the bottom, the newest line is followed again.
    await desktop.driver.executeScript(`document.querySelector(".tv-live-conv .tv-live-panel-body").scrollTop = 1e6;`);
    await waitFor("the newest line back in view", async () => (await view("")).newestInView);
    await addLine("The last question?", 153);
    expect((await view("")).newestInView).toBe(true);
  });

  it("says plainly that X11 cannot keep the windows out of a screen share, with the switch off and disabled", async () => {
    await openSession();
    // The switch is in the toolbar's menu of options.
    await desktop.driver.executeScript("document.querySelector('.tv-live-menu > button').click()");
    await waitFor("the capture note", async () => (await bodyText()).includes("cannot keep windows out of shares"));
    const state = await desktop.driver.executeScript<{ checked: boolean; disabled: boolean; note: string }>(
      `const s = document.querySelector('[role=switch][aria-describedby]');
       return { checked: s.checked, disabled: s.disabled, note: document.getElementById(s.getAttribute('aria-describedby')).textContent };`,
    );
    expect(state).toEqual({
      checked: false,
      disabled: true,
      note: "This system cannot keep windows out of shares: Torvel shows in shares and recordings.",
    });
  });

  it("answers from a screenshot of the screen taken by the program", async () => {
    const id = await openSession();
    // The coding problem is on screen behind the program, as in an interview: the program takes its own
    // windows out of the picture, so the problem is what the service reads.
    const problem = spawn(
      "/usr/bin/python3", // Debian's, with python3-tk
      [
        "-c",
        "import tkinter as t; r = t.Tk(); r.title('problem'); r.configure(bg='white'); " +
          "t.Label(r, text='Two Sum\\n\\nGiven an array of integers nums and an integer target, return the indices\\n" +
          "of the two numbers such that they add up to target.', font=('DejaVu Sans', 22), bg='white', fg='black', " +
          "justify='left').pack(padx=60, pady=60); r.attributes('-fullscreen', True); r.lower(); r.mainloop()",
      ],
      { env: { ...process.env, DISPLAY: display.name }, stdio: "ignore" },
    );
    try {
      await new Promise((resolve) => setTimeout(resolve, 1500));
      await desktop.driver.executeScript("window.focus()");
      await click("Screenshot");
      await waitFor("the screenshot answer", async () => (await bodyText()).includes("From your screenshot"), 60_000);
      const stored = await api<{ answers: Array<{ question: string }> }>("GET", `${SESSIONS}/${id}`);
      expect(stored.answers.map((answer) => answer.question)).toEqual(["Screenshot"]);
      expect((await button("Screenshot"))?.disabled).toBe(false);
    } finally {
      problem.kill();
    }
  });
});
