// Nothing leaves the computer: the desktop program with the network unreachable (run by no-network.sh in
// a namespace with only loopback, whose name servers are this suite's own recorder). On the guide, signed
// out and signed in, the page reaches only its own origin and the configured service, no host name is
// looked up at all, and the headings are drawn in the page's own font.

import { createSocket, type Socket } from "node:dgram";
import { lookup } from "node:dns/promises";
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { PAGE_FONT, headingFontState, type HeadingFontState } from "../common/pageFonts";
import { PagesService, builtApiOrigin } from "./apiPort";
import { Desktop, Display, buildDir, waitFor } from "./harness";

/**
 * A DNS server on port 53 of every IPv4 address here (no-network.sh puts the name servers of resolv.conf
 * on the loopback) that records every name asked and answers that none exists.
 */
class DnsRecorder {
  readonly names: string[] = [];
  private constructor(private readonly socket: Socket) {}

  static async start(): Promise<DnsRecorder> {
    const socket = createSocket("udp4");
    const recorder = new DnsRecorder(socket);
    socket.on("message", (query, peer) => {
      if (query.length < 12) return;
      let at = 12;
      const labels: string[] = [];
      while (at < query.length && query[at] !== 0) {
        labels.push(query.toString("latin1", at + 1, at + 1 + query[at]));
        at += query[at] + 1;
      }
      recorder.names.push(labels.join("."));
      // The header and question of the query, as an answer "no such name" (NXDOMAIN) with no records.
      const answer = Buffer.from(query.subarray(0, Math.min(query.length, at + 5)));
      answer[2] = 0x81;
      answer[3] = 0x83;
      answer.writeUInt16BE(1, 4);
      answer.fill(0, 6, 12);
      socket.send(answer, peer.port, peer.address);
    });
    await new Promise<void>((resolve, reject) => {
      socket.once("error", reject);
      socket.bind(53, "0.0.0.0", () => resolve());
    });
    return recorder;
  }

  close(): void {
    this.socket.close();
  }
}

let dns: DnsRecorder;
let service: PagesService;
let display: Display;
let desktop: Desktop;
const seenOrigins = new Set<string>();

beforeAll(async () => {
  dns = await DnsRecorder.start();
  // Anything that looks a name up here asks the recorder: without that, an empty record proves nothing.
  await lookup("outside-host-check.example").catch(() => undefined);
  if (!dns.names.includes("outside-host-check.example")) {
    throw new Error("host names are not looked up through this suite's DNS recorder: run it with no-network.sh (ctest does)");
  }
  dns.names.length = 0;
  service = await PagesService.start();
  display = await Display.start();
  desktop = await Desktop.start({ display });
});

afterAll(async () => {
  await desktop?.quit();
  await display?.stop();
  await service?.stop();
  dns?.close();
});

/** Scheme and host of an address: Node gives no origin for the program's own scheme, torvel:. */
const originOf = (url: string) => {
  const parsed = new URL(url);
  return `${parsed.protocol}//${parsed.host}`;
};

/** Notes the origins of everything the current page has fetched so far. */
async function noteFetchedOrigins() {
  const urls = await desktop.driver.executeScript<string[]>(
    `return performance.getEntriesByType("resource").map((entry) => entry.name);`,
  );
  for (const url of urls) if (!url.startsWith("data:") && !url.startsWith("blob:")) seenOrigins.add(originOf(url));
}

async function open(path: string, ready: string) {
  await noteFetchedOrigins();
  await desktop.driver.executeScript(`location.href = arguments[0];`, path);
  await desktop.waitForPage();
  await waitFor(ready, () => desktop.driver.executeScript<boolean>(`return !!document.querySelector(arguments[0]);`, ready), 30000);
}

async function expectOwnFont() {
  let state: HeadingFontState | undefined;
  await waitFor(`headings in ${PAGE_FONT}`, async () => {
    state = await desktop.driver.executeScript<HeadingFontState>(`return (${headingFontState.toString()})();`);
    return state.loadedFaces.some((face) => face.startsWith(`${PAGE_FONT} `)) && state.drawnInOwnFont;
  }, 20000).catch((error) => {
    throw new Error(`${error.message}; last seen ${JSON.stringify(state)}`);
  });
  expect(state!.family.split(",")[0].replace(/["']/g, "").trim()).toBe(PAGE_FONT);
}

describe("with the network unreachable", () => {
  it("the page reaches only its own origin and the service, and draws headings in its own font", async () => {
    await open("/guide", ".tv-vguide-frame video");
    await waitFor("the guide video's metadata from the service's website", () =>
      desktop.driver.executeScript<boolean>(`return document.querySelector(".tv-vguide-frame video").duration > 10;`), 30000);
    await expectOwnFont();

    // Signed out: the sign-in screen (the website sign-in already tried in this tab).
    await desktop.driver.executeScript(`sessionStorage.setItem("torvel_sso_tried_at", String(Date.now()));`);
    await open("/", '[aria-label="Sign in"]');
    await expectOwnFont();

    // Signed in: the dashboard with its requests to the service.
    service.addUser("ada@example.com", "analytical-engine");
    const login = await fetch(`${service.origin}/api/v1/auth/login`, {
      method: "POST",
      headers: { "Content-Type": "application/json" },
      body: JSON.stringify({ email: "ada@example.com", password: "analytical-engine" }),
    });
    const { tokens } = await login.json();
    await desktop.driver.executeScript(
      "localStorage.setItem('torvel_tokens_v2', JSON.stringify({ access: arguments[0], refresh: arguments[1] }));",
      tokens.access_token,
      tokens.refresh_token,
    );
    await open("/dashboard", '[data-testid="user-email"]');
    await expectOwnFont();
    await noteFetchedOrigins();

    expect(dns.names).toEqual([]);
    // The program's own origin and the service's two origins it was built with, nothing else.
    const website = /^TORVEL_WEBSITE_BASE:[A-Z]+=(.*)$/m.exec(readFileSync(join(buildDir, "CMakeCache.txt"), "utf8"))![1];
    const api = originOf(builtApiOrigin().href);
    const allowed = new Set(["torvel://localhost", api, originOf(website.trim())]);
    expect([...seenOrigins].filter((origin) => !allowed.has(origin))).toEqual([]);
    expect(seenOrigins.has(api)).toBe(true);
  });
});
