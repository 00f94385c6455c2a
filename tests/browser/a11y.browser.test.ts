// The screens a newcomer sees, checked by axe-core's WCAG 2.0 and 2.1 A and AA rules in the light and
// the dark theme: the sign-in screen after a failed attempt, every dashboard tab with some content, the
// live session with a conversation and answers, the guide in both forms, and the help and
// problem-report dialogs. A failure lists each finding with its rule, the element and, for contrast,
// the measured figures.

import { readFileSync, rmSync, writeFileSync } from "node:fs";
import { createRequire } from "node:module";
import { join } from "node:path";
import type { Browser, BrowserContext, Page } from "playwright-core";
import { afterAll, afterEach, beforeAll, describe, expect, it } from "vitest";
import { ServedPage, launchBrowser, newContext, tempDir, webSource, type ServiceTokens } from "./harness";

const axeSource = readFileSync(createRequire(join(webSource, "package.json")).resolve("axe-core/axe.min.js"), "utf8");

const ADA = { email: "ada@example.com", password: "analytical-engine" };
const SESSIONS = "/api/v1/torvel/console/sessions";
const DOCUMENTS = "/api/v1/torvel/console/documents";

let served: ServedPage;
let browser: Browser;
let context: BrowserContext;
let tokens: ServiceTokens;
let liveId: string;

const api = <T = any>(method: string, path: string, body?: unknown) => served.api<T>(tokens, method, path, body);

beforeAll(async () => {
  served = await ServedPage.start();
  served.addUser(ADA.email, ADA.password);
  const cvDir = tempDir("cvs");
  const cv = join(cvDir, "cv.txt");
  writeFileSync(cv, "Ada Lovelace. Ten years of numerical software, compilers and team leadership.\n");
  try {
    served.addCv(ADA.email, cv, "Main CV", true);
  } finally {
    rmSync(cvDir, { recursive: true, force: true });
  }
  tokens = await served.signIn(ADA);

  const form = new FormData();
  form.append("file", new Blob(["Payments platform, Go and PostgreSQL, on-call rotation.\n"], { type: "text/plain" }), "job-ad.txt");
  const upload = await fetch(served.direct(DOCUMENTS), {
    method: "POST",
    headers: { Authorization: `Bearer ${tokens.access_token}` },
    body: form,
  });
  if (!upload.ok) throw new Error(`document upload: ${upload.status} ${await upload.text()}`);

  // An ended interview with a conversation (History and its summary) and an open one with answers.
  for (const title of ["Screening call · Northwind", "Platform engineer · Contoso"]) {
    const { session } = await api<{ session: { id: string } }>("POST", SESSIONS, {
      title,
      language: "en",
      mode: "non-coding",
      client: "web",
      auto_answer: true,
    });
    await api("POST", `${SESSIONS}/${session.id}/transcript`, { speaker: "interviewer", text: "Tell me about a hard bug.", answer: "now" });
    await api("POST", `${SESSIONS}/${session.id}/transcript`, { speaker: "user", text: "A race in the payment queue.", answer: "auto" });
    if (title.startsWith("Screening")) await api("POST", `${SESSIONS}/${session.id}/close`);
    else liveId = session.id;
  }
  browser = await launchBrowser();
});

afterEach(async () => {
  await context?.close();
});

afterAll(async () => {
  await browser?.close();
  await served?.stop();
});

type Theme = "light" | "dark";

async function openPage(theme: Theme, signedIn: boolean): Promise<Page> {
  // The system look is the opposite one, so the stored choice is what decides.
  context = await newContext(browser, { colorScheme: theme === "light" ? "dark" : "light", serviceWorkers: "block" });
  await context.addInitScript(
    ({ choice, pair }) => {
      localStorage.setItem("torvel.theme", choice);
      if (pair && !localStorage.getItem("torvel_tokens_v2")) localStorage.setItem("torvel_tokens_v2", JSON.stringify(pair));
      if (!pair) sessionStorage.setItem("torvel_sso_tried_at", String(Date.now()));
    },
    { choice: theme, pair: signedIn ? { access: tokens.access_token, refresh: tokens.refresh_token } : null },
  );
  return context.newPage();
}

/**
 * Decoration that axe cannot see through, taken away while it measures so that text is measured against
 * the surface it really sits on instead of being left undecided: the page's 44-pixel grid (lines at most
 * 3.5 % opaque), the accent card's 2-pixel top edge, and the arrow picture of choice lists.
 */
const FLAT = `
  .tv-page { background-image: none !important; }
  .tv-card-accent::before { display: none !important; }
  select.tv-input { background-image: none !important; }
`;

interface Finding {
  rule: string;
  target: string;
  detail: string;
}

/**
 * Runs axe on the page as it stands (or on the part that `within` selects) and gives one line per
 * finding. It waits for transitions and entrance animations to end first, so that nothing is measured
 * half faded in.
 */
async function audit(page: Page, screen: string, within = "html"): Promise<string[]> {
  await page.waitForFunction(() =>
    document.getAnimations().every((animation) => {
      const timing = animation.effect?.getComputedTiming();
      return animation.playState !== "running" || timing?.iterations === Infinity;
    }),
  );
  if (!(await page.evaluate(() => "axe" in window))) {
    await page.addScriptTag({ content: axeSource });
    await page.addStyleTag({ content: FLAT });
  }
  const findings = await page.evaluate(async (selector) => {
    const axe = (window as any).axe;
    const result = await axe.run(selector, { runOnly: { type: "tag", values: ["wcag2a", "wcag2aa", "wcag21a", "wcag21aa"] } });
    return result.violations.flatMap((violation: any) =>
      violation.nodes.map((node: any): Finding => {
        const data = node.any.concat(node.all).find((check: any) => check.data?.contrastRatio !== undefined)?.data;
        const detail = data
          ? `${data.contrastRatio}:1, ${data.fgColor} on ${data.bgColor}, needs ${data.expectedContrastRatio}`
          : node.failureSummary.replace(/\s+/g, " ").trim();
        return { rule: violation.id, target: node.target.join(" "), detail };
      }),
    );
  }, within);
  return findings.map((finding: Finding) => `${screen}: ${finding.rule} ${finding.target} (${finding.detail})`);
}

const nav = (page: Page) => page.getByRole("navigation", { name: "Main" });

describe.each<Theme>(["light", "dark"])("the %s theme", (theme) => {
  it("the sign-in screen, also with an error shown", async () => {
    const page = await openPage(theme, false);
    await page.goto(served.url("/"));
    const card = page.getByRole("region", { name: "Sign in" });
    await card.waitFor();
    expect(await page.evaluate(() => document.documentElement.dataset.theme)).toBe(theme);
    const findings = await audit(page, "sign-in");
    await page.getByLabel("E-mail").fill(ADA.email);
    await page.getByLabel("Password").fill("not-the-password");
    await page.getByRole("button", { name: "Sign in", exact: true }).click();
    await expect.poll(() => page.getByRole("alert").textContent().catch(() => null)).toBe("Incorrect e-mail or password.");
    findings.push(...(await audit(page, "sign-in with an error")));
    expect(findings).toEqual([]);
  });

  it("every dashboard tab with the user's interviews, documents and settings", async () => {
    const page = await openPage(theme, true);
    await page.goto(served.url("/dashboard"));
    await expect.poll(() => page.getByTestId("user-email").textContent()).toBe(ADA.email);
    const recent = page.getByRole("region", { name: "Recent interviews" });
    await expect.poll(() => recent.getByRole("listitem").count(), { timeout: 20_000 }).toBe(2);
    const findings = await audit(page, "home");

    await nav(page).getByRole("button", { name: /^Documents/ }).click();
    const documents = page.getByRole("region", { name: "Your documents" });
    await expect.poll(() => documents.getByRole("listitem").count(), { timeout: 20_000 }).toBe(1);
    findings.push(...(await audit(page, "documents")));

    await nav(page).getByRole("button", { name: /^History/ }).click();
    const ended = page.getByRole("listitem").filter({ hasText: "Screening call" });
    await ended.getByRole("button", { name: "Summary" }).click();
    await ended.getByRole("button", { name: "Hide" }).waitFor();
    findings.push(...(await audit(page, "history with a summary open")));

    await nav(page).getByRole("button", { name: "Settings" }).click();
    await page.getByRole("button", { name: "Report", exact: true }).waitFor();
    findings.push(...(await audit(page, "settings")));
    expect(findings).toEqual([]);
  });

  it("the live session with its conversation and answers", async () => {
    const page = await openPage(theme, true);
    await page.goto(served.url(`/session/${encodeURIComponent(liveId)}`));
    await expect.poll(() => page.getByTestId("status-pill").textContent(), { timeout: 20_000 }).toBe("Not listening");
    await page.getByText("Tell me about a hard bug.").first().waitFor();
    await page.locator(".tv-answer").first().waitFor({ timeout: 20_000 });
    const findings = await audit(page, "live session");
    // Ending asks first, with the red "End and summarise" button.
    await page.getByRole("button", { name: "End", exact: true }).click();
    await page.getByRole("alertdialog", { name: "End the interview?" }).waitFor();
    findings.push(...(await audit(page, "live session asking to end")));
    expect(findings).toEqual([]);
  });

  it("the guide's videos and its written form", async () => {
    const page = await openPage(theme, false);
    await page.goto(served.url("/guide"));
    await page.getByRole("region", { name: "Video guides" }).waitFor();
    const findings = await audit(page, "video guide");
    await page.getByRole("button", { name: /Prefer reading\?/ }).click();
    await page.getByRole("img", { name: "Torvel home screen with the interview form" }).waitFor();
    findings.push(...(await audit(page, "written guide")));
    expect(findings).toEqual([]);
  });

  it("the help and problem-report dialogs", async () => {
    const page = await openPage(theme, true);
    await page.goto(served.url("/dashboard"));
    await page.getByTestId("user-email").waitFor();
    await page.getByRole("button", { name: "Help", exact: true }).first().click();
    const help = page.getByRole("dialog", { name: "How to use Torvel" });
    await help.waitFor();
    // The dialogs alone: the page under their backdrop has had its own check.
    const findings = await audit(page, "help dialog", '[role="dialog"]');
    await page.keyboard.press("Escape");
    await expect.poll(() => page.getByRole("dialog").count()).toBe(0);

    await page.getByRole("button", { name: "Report a problem", exact: true }).click();
    const report = page.getByRole("dialog", { name: "Report a problem" });
    await report.getByText(/^Also sent:/).waitFor();
    findings.push(...(await audit(page, "problem-report dialog", '[role="dialog"]')));
    // A description too short to send, as a first try often is.
    await report.getByLabel(/What happened\?/).fill(" a ");
    await report.getByRole("button", { name: /Send report/ }).click();
    await expect.poll(() => report.getByRole("alert").textContent()).toBe("Tell us what went wrong in a few words.");
    findings.push(...(await audit(page, "problem-report dialog with an error", '[role="dialog"]')));
    expect(findings).toEqual([]);
  });
});
