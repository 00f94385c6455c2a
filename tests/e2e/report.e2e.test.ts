// A problem report from the real desktop program: the picture of the program's own window is taken
// before the dialog opens, the version comes from the shell, and the report with its picture reaches
// torvel-service. The page talks to the API origin it was built with, so the service listens there.

import { spawnSync } from "node:child_process";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { By } from "selenium-webdriver";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { PagesService } from "./apiPort";
import { Desktop, Display, waitFor } from "./harness";

const EMAIL = "rosa@example.com";
const PASSWORD = "difference-engine";

let display: Display;
let desktop: Desktop;
let service: PagesService;

beforeAll(async () => {
  service = await PagesService.start();
  service.addUser(EMAIL, PASSWORD);
  const login = await fetch(`${service.origin}/api/v1/auth/login`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ email: EMAIL, password: PASSWORD }),
  });
  const { tokens } = (await login.json()) as { tokens: { access_token: string; refresh_token: string } };

  display = await Display.start();
  desktop = await Desktop.start({ display });
  await desktop.driver.executeScript(
    `localStorage.setItem("torvel_tokens_v2", JSON.stringify({ access: arguments[0], refresh: arguments[1] }));`,
    tokens.access_token,
    tokens.refresh_token,
  );
});

afterAll(async () => {
  await desktop?.quit();
  await display?.stop();
  await service?.stop();
});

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
    ["-json", join(service.dataDir, "torvel.db"), "SELECT description, app_name, system, page, screenshot_file FROM bug_reports"],
    { encoding: "utf8" },
  );
  if (result.status !== 0) throw new Error(`sqlite3: ${result.stderr}`);
  return result.stdout.trim() ? JSON.parse(result.stdout) : [];
}

const text = (selector: string) =>
  desktop.driver.executeScript<string | null>("return document.querySelector(arguments[0])?.textContent ?? null", selector);

describe("a problem report from the desktop program", () => {
  it("carries a picture of the window, the version and the desktop's system line to the service", async () => {
    await desktop.driver.executeScript(`location.href = "/dashboard";`);
    await desktop.waitForPage();
    await waitFor("the dashboard", () => text('[data-testid="user-email"]').then((email) => email === EMAIL));
    const size = await desktop.driver.executeScript<[number, number]>("return [innerWidth, innerHeight]");

    await desktop.driver.findElement(By.css('button[title="Report a problem"]')).click();
    const picture = await waitFor("the dialog with the window's picture", () =>
      desktop.driver.executeScript<string | null>(
        `return document.querySelector('[role="dialog"] img[alt="Screenshot to send"]')?.getAttribute("src") ?? null`,
      ),
    );
    expect(picture).toMatch(/^data:image\/png;base64,iVBORw0KGgo/);
    await waitFor("the version in the system line", () =>
      text(".tv-report-also").then((line) => line?.includes("Torvel ")),
    );
    expect(await text(".tv-report-also")).toBe(
      `Also sent: Torvel 1.5.3 · Desktop app · Linux · ${size[0]}×${size[1]} · Dashboard · New interview`,
    );

    // Retaking hides the dialog for the picture and shows it again with a picture.
    await desktop.driver.findElement(By.xpath('//button[contains(., "Retake")]')).click();
    await waitFor("the dialog back after the retake", async () =>
      (await desktop.driver.executeScript<string>(
        `return document.querySelector('[data-testid="report-backdrop"]').style.visibility`,
      )) === "",
    );
    expect(await text('[role="dialog"] [role="alert"]')).toBeNull();

    await desktop.driver.findElement(By.id("bug-text")).sendKeys("The answers panel stayed empty.");
    await desktop.driver.findElement(By.xpath('//button[contains(., "Send report")]')).click();
    await waitFor("the thank-you view", () => text(".tv-report-thanks").then((t) => t === "Thank you. Your report was sent."));

    const [report] = storedReports();
    expect(report).toMatchObject({
      description: "The answers panel stayed empty.",
      app_name: "Torvel desktop",
      system: `Torvel 1.5.3 · Desktop app · Linux · ${size[0]}×${size[1]}`,
      page: "Dashboard · New interview",
    });
    expect(report.screenshot_file).toMatch(/\.png$/);
    const png = readFileSync(join(service.dataDir, "reports", report.screenshot_file!));
    expect(png.subarray(1, 4).toString("latin1")).toBe("PNG");
    // The picture is of the program's window: as wide as the page, at most 1600 pixels.
    const width = png.readUInt32BE(16);
    expect(width).toBeGreaterThanOrEqual(Math.min(size[0], 1600) - 2);
    expect(width).toBeLessThanOrEqual(1600);
  });
});
