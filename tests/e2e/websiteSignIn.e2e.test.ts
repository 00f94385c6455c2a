// The website sign-in inside the real desktop program: "Continue with Veridane" shows the service's
// connect page in the main window, and the website's answer (a redirect to the program's own
// torvel://localhost/auth/callback) brings the window back to the page, signed in or with the
// cancel message. The cases run in order on one program: cancel first (the website knows nobody yet),
// then create an account, then sign out in the program and sign in again while the website still
// remembers the user, which returns without showing the form at all.

import { By, type WebDriver } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { PagesService } from "./apiPort";
import { Desktop, Display, tempDir, waitFor } from "./harness";
import { rmSync } from "node:fs";

const EMAIL = "ada@example.org";
const PASSWORD = "analytical-engine";

let display: Display;
let desktop: Desktop;
let service: PagesService;
let dataHome: string;

beforeAll(async () => {
  service = await PagesService.start();
  display = await Display.start();
  dataHome = tempDir("website-signin");
  desktop = await Desktop.start({ display, dataHome });
});

afterAll(async () => {
  await desktop?.quit();
  await display?.stop();
  await service?.stop();
  if (dataHome) rmSync(dataHome, { recursive: true, force: true });
});

const location = (driver: WebDriver) => driver.executeScript<string>("return location.href");

async function startFromSignInScreen(): Promise<void> {
  await desktop.driver.get("torvel://localhost/");
  await desktop.waitForPage();
  await waitFor("the sign-in card", async () => (await desktop.driver.findElements(By.linkText("Continue with Veridane"))).length > 0);
  await desktop.driver.findElement(By.linkText("Continue with Veridane")).click();
}

async function waitForConnectForm(): Promise<void> {
  await waitFor("the connect page", async () => (await location(desktop.driver)).startsWith(`${websiteOrigin()}/torvel/connect`));
  await waitFor("the connect form", async () => (await desktop.driver.findElements(By.name("email"))).length > 0);
}

function websiteOrigin(): string {
  return new URL(service.origin).origin.replace("127.0.0.1", "localhost");
}

async function waitForDashboard(): Promise<void> {
  await waitFor(
    "the dashboard",
    async () => (await location(desktop.driver)) === "torvel://localhost/dashboard" &&
      (await desktop.driver.findElements(By.css('[aria-label="Sign out"]'))).length > 0,
  );
}

describe("website sign-in in the desktop program", () => {
  it("comes back to the sign-in screen with the website's message when the user cancels", async () => {
    await startFromSignInScreen();
    await waitForConnectForm();
    await desktop.driver.findElement(By.linkText("Cancel and go back")).click();
    await waitFor("the cancel message", async () => {
      const alerts = await desktop.driver.findElements(By.css('[role="alert"]'));
      return alerts.length > 0 && (await alerts[0].getText()).includes("The sign-in was cancelled.");
    });
    expect(await location(desktop.driver)).toMatch(/^torvel:\/\/localhost\//);
    expect((await desktop.driver.findElements(By.linkText("Continue with Veridane"))).length).toBe(1);
    expect(await desktop.driver.executeScript("return localStorage.getItem('torvel_tokens_v2')")).toBeNull();
  });

  it("creates an account on the connect page and arrives signed in on the dashboard", async () => {
    await startFromSignInScreen();
    await waitForConnectForm();
    await desktop.driver.findElement(By.name("email")).sendKeys(EMAIL);
    await desktop.driver.findElement(By.name("password")).sendKeys(PASSWORD);
    await desktop.driver.findElement(By.xpath("//button[normalize-space()='Create account']")).click();
    await waitForDashboard();
    // Signed in as the new account, with tokens the page stored for it.
    expect(await desktop.driver.findElement(By.css('[data-testid="user-email"]')).getAttribute("textContent")).toBe(EMAIL);
    expect(await desktop.driver.executeScript("return localStorage.getItem('torvel_tokens_v2')")).not.toBeNull();
  });

  it("signs in again without the form while the website remembers the user", async () => {
    await desktop.driver.findElement(By.css('[aria-label="Sign out"]')).click();
    await waitFor("the sign-in card", async () => (await desktop.driver.findElements(By.linkText("Continue with Veridane"))).length > 0);
    expect(await desktop.driver.executeScript("return localStorage.getItem('torvel_tokens_v2')")).toBeNull();
    await desktop.driver.findElement(By.linkText("Continue with Veridane")).click();
    await waitForDashboard();
  });
});
