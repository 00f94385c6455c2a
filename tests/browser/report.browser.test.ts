// A problem report from a plain browser reaches a real torvel-service with all its parts: a picture of
// the window pasted into the dialog, the description, the app name, the system line and the page.

import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { ServedPage, launchBrowser, newContext } from "./harness";

let served: ServedPage;
let browser: Browser;
let context: BrowserContext;
let page: Page;

const ADA = { email: "ada@example.com", password: "analytical-engine" };

interface ReportRow {
  description: string;
  app_name: string;
  system: string;
  page: string;
  screenshot_file: string | null;
}

function storedReports(): ReportRow[] {
  const result = spawnSync(
    "sqlite3",
    ["-json", join(served.dataDir, "torvel.db"), "SELECT description, app_name, system, page, screenshot_file FROM bug_reports"],
    { encoding: "utf8" },
  );
  if (result.status !== 0) throw new Error(`sqlite3: ${result.stderr}`);
  return result.stdout.trim() ? JSON.parse(result.stdout) : [];
}

/** Signs in through the service's API and hands the page the token pair, as a signed-in tab holds it. */
async function signedInContext(): Promise<BrowserContext> {
  const response = await fetch(served.direct("/api/v1/auth/login"), {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify(ADA),
  });
  const { tokens } = (await response.json()) as { tokens: { access_token: string; refresh_token: string } };
  const created = await newContext(browser, { serviceWorkers: "block" });
  await created.addInitScript((pair) => {
    if (!localStorage.getItem("torvel_tokens_v2")) localStorage.setItem("torvel_tokens_v2", JSON.stringify(pair));
  }, { access: tokens.access_token, refresh: tokens.refresh_token });
  return created;
}

beforeAll(async () => {
  served = await ServedPage.start();
  served.addUser(ADA.email, ADA.password);
  browser = await launchBrowser();
  context = await signedInContext();
  page = await context.newPage();
});

afterAll(async () => {
  await context?.close();
  await browser?.close();
  await served?.stop();
});

describe("a problem report", () => {
  it("with a pasted picture of the window reaches the service with every part", async () => {
    await page.goto(served.url("/dashboard"));
    await page.getByTestId("user-email").waitFor();
    await page.getByRole("navigation", { name: "Main" }).getByRole("button", { name: "Settings" }).click();
    const window = await page.screenshot({ type: "png" });

    await page.getByRole("button", { name: "Report", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Report a problem" });
    await dialog.waitFor();
    await expect.poll(() => dialog.getByText(/^Also sent:/).textContent()).toBe(
      "Also sent: Web · Linux · 1000×760 · Dashboard · Settings",
    );

    // The clipboard holds the picture of the window; pasting it into the description attaches it.
    await dialog.getByLabel(/What happened\?/).evaluate((area, base64) => {
      const bytes = Uint8Array.from(atob(base64), (c) => c.charCodeAt(0));
      const data = new DataTransfer();
      data.items.add(new File([bytes], "clipboard.png", { type: "image/png" }));
      area.dispatchEvent(new ClipboardEvent("paste", { clipboardData: data, bubbles: true, cancelable: true }));
    }, window.toString("base64"));
    await dialog.getByAltText("Screenshot to send").waitFor();
    await expect.poll(() => dialog.getByText("Included").count()).toBe(1);

    await dialog.getByLabel(/What happened\?/).fill("  The settings tab froze after I chose Light.  ");
    await dialog.getByRole("button", { name: /Send report/ }).click();
    await dialog.getByText("Thank you. Your report was sent.").waitFor();

    const reports = storedReports();
    expect(reports).toHaveLength(1);
    const [report] = reports;
    expect(report).toMatchObject({
      description: "The settings tab froze after I chose Light.",
      app_name: "Torvel web",
      system: "Web · Linux · 1000×760",
      page: "Dashboard · Settings",
    });
    expect(report.screenshot_file).toMatch(/\.png$/);
    const stored = readFileSync(join(served.dataDir, "reports", report.screenshot_file!));
    expect(stored.equals(window)).toBe(true);

    await dialog.getByRole("button", { name: "Done" }).click();
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
  });

  it("refuses a short description and a file that is not a picture without sending anything", async () => {
    // The sidebar's button names the tab on show.
    await page.getByRole("button", { name: "Report a problem", exact: true }).click();
    const dialog = page.getByRole("dialog", { name: "Report a problem" });
    await expect.poll(() => dialog.getByText(/^Also sent:/).textContent()).toBe(
      "Also sent: Web · Linux · 1000×760 · Dashboard · Settings",
    );
    await dialog.getByTestId("report-picture-chooser").setInputFiles({
      name: "notes.txt",
      mimeType: "text/plain",
      buffer: Buffer.from("not a picture"),
    });
    await expect.poll(() => dialog.getByRole("alert").textContent()).toBe("Choose an image (PNG or JPG).");
    await dialog.getByLabel(/What happened\?/).fill(" a ");
    await dialog.getByRole("button", { name: /Send report/ }).click();
    await expect.poll(() => dialog.getByRole("alert").textContent()).toBe("Tell us what went wrong in a few words.");
    expect(storedReports()).toHaveLength(1);
    await page.keyboard.press("Escape");
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);
  });
});
