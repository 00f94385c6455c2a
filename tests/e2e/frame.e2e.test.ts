// The page's frame inside the real desktop program: the sign-in code form that only the desktop shell
// offers, links to other sites handed to the system's browser, and the stored capture-exclusion
// preference applied when the page starts.

import { chmodSync, mkdirSync, readFileSync, rmSync, writeFileSync, existsSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { Desktop, Display, tempDir, waitFor } from "./harness";

let display: Display;
let desktop: Desktop;
let dataHome: string;
let opened: string;

// The system's default browser for http and https, as GIO finds it in the private XDG directories:
// a script that writes down every address it is asked to open.
function installRecordingBrowser(home: string): string {
  const record = join(home, "opened.txt");
  const script = join(home, "record-browser.sh");
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${record}'\n`);
  chmodSync(script, 0o755);
  const applications = join(home, "data", "applications");
  mkdirSync(applications, { recursive: true });
  writeFileSync(
    join(applications, "torvel-test-browser.desktop"),
    [
      "[Desktop Entry]",
      "Type=Application",
      "Name=Recording browser",
      `Exec=${script} %u`,
      "MimeType=x-scheme-handler/http;x-scheme-handler/https;",
      "NoDisplay=true",
      "",
    ].join("\n"),
  );
  mkdirSync(join(home, "config"), { recursive: true });
  writeFileSync(
    join(home, "config", "mimeapps.list"),
    "[Default Applications]\nx-scheme-handler/http=torvel-test-browser.desktop\nx-scheme-handler/https=torvel-test-browser.desktop\n",
  );
  return record;
}

const openedAddresses = () => (existsSync(opened) ? readFileSync(opened, "utf8").split("\n").filter(Boolean) : []);
const path = () => desktop.driver.executeScript<string>("return location.protocol + '//' + location.host + location.pathname");

async function showSignIn() {
  await desktop.driver.get("torvel://localhost/");
  await desktop.waitForPage();
  await waitFor("the sign-in card", async () => (await desktop.driver.findElements(By.css('[aria-label="Sign in"]'))).length > 0);
}

beforeAll(async () => {
  display = await Display.start();
  dataHome = tempDir("frame");
  opened = installRecordingBrowser(dataHome);
  desktop = await Desktop.start({ display, dataHome });
});

afterAll(async () => {
  await desktop?.quit();
  await display?.stop();
  if (dataHome) rmSync(dataHome, { recursive: true, force: true });
});

beforeEach(async () => {
  rmSync(opened, { force: true });
  await showSignIn();
});

describe("sign-in screen in the desktop shell", () => {
  it("offers the code form beside the website and e-mail ways in, and never leaves for the website by itself", async () => {
    const code = await desktop.driver.findElement(By.id("si-code"));
    expect(await code.getAttribute("placeholder")).toBe("Sign-in code");
    const use = await desktop.driver.findElement(By.xpath("//button[normalize-space()='Use code']"));
    expect(await use.isEnabled()).toBe(false);
    await code.sendKeys("   ");
    expect(await use.isEnabled()).toBe(false);
    await code.sendKeys("abc");
    expect(await use.isEnabled()).toBe(true);

    const website = await desktop.driver.findElement(By.linkText("Continue with Veridane"));
    expect(await desktop.driver.executeScript("return arguments[0].hasAttribute('data-in-app')", website)).toBe(true);
    expect(await website.getAttribute("href")).toMatch(
      /\/torvel\/connect\?redirect_uri=torvel%3A%2F%2Flocalhost%2Fauth%2Fcallback$/,
    );
    expect(await path()).toBe("torvel://localhost/");
  });
});

describe("links to other sites", () => {
  it("opens them in the system's browser and leaves the page as it was", async () => {
    const about = await desktop.driver.findElement(By.linkText("See what Torvel does"));
    const href = await about.getAttribute("href");
    expect(href).toMatch(/^https?:\/\/[^/]+\/torvel$/);
    expect(await desktop.driver.executeScript("return arguments[0].hasAttribute('target')", about)).toBe(false);
    await about.click();
    expect(await waitFor("the recording browser", () => (openedAddresses().length > 0 ? openedAddresses() : undefined))).toEqual([href]);
    expect(await path()).toBe("torvel://localhost/");
    expect((await desktop.driver.findElements(By.id("si-code"))).length).toBe(1);
  });

  it("lets the web view follow a link inside the page", async () => {
    await desktop.driver.executeScript(`
      const a = document.createElement("a");
      a.href = "/guide";
      a.id = "inside";
      a.textContent = "Guide";
      document.body.append(a);`);
    await desktop.driver.findElement(By.id("inside")).click();
    await waitFor("the guide address", async () => (await path()) === "torvel://localhost/guide");
    await new Promise((resolve) => setTimeout(resolve, 500));
    expect(openedAddresses()).toEqual([]);
  });
});

describe("capture exclusion at start", () => {
  it("applies the stored preference whenever the page starts", async () => {
    expect(await desktop.invoke("is_hidden")).toEqual({ ok: true });
    await desktop.driver.executeScript("localStorage.setItem('torvel_hidden', 'off')");
    await showSignIn();
    await waitFor("capture exclusion off", async () => {
      const outcome = await desktop.invoke("is_hidden");
      return "ok" in outcome && outcome.ok === false;
    });
    await desktop.driver.executeScript("localStorage.removeItem('torvel_hidden')");
    await showSignIn();
    await waitFor("capture exclusion on again", async () => {
      const outcome = await desktop.invoke("is_hidden");
      return "ok" in outcome && outcome.ok === true;
    });
    expect(await desktop.driver.executeScript("return localStorage.getItem('torvel_hidden')")).toBe("on");
  });
});
