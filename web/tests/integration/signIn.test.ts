// The three ways in, renewal and sign-out against a real torvel-service.
import { afterAll, beforeAll, beforeEach, describe, expect, it } from "vitest";
import { servePageFrom } from "./pageGlobals";
import { recordRealFetch } from "./recordingFetch";
import { startService, type RunningService } from "./service";

type Client = typeof import("../../core/service/client");
type SignIn = typeof import("../../core/service/signIn");
type Tokens = typeof import("../../core/service/tokenStore");
type Errors = typeof import("../../core/service/errors");

const EMAIL = "ann@example.com";
const PASSWORD = "correct horse battery";
const ACCESS_TTL_SECONDS = 1;

let service: RunningService;
let client: Client;
let signIn: SignIn;
let tokens: Tokens["TokenStore"];
let ServiceError: Errors["ServiceError"];

beforeAll(async () => {
  service = await startService({ accessTtlSeconds: ACCESS_TTL_SECONDS });
  await service.addUser(EMAIL, PASSWORD);
  // The page is served by the service itself, the way a browser gets it.
  process.env.VITE_API_BASE = service.base;
  process.env.VITE_WEBSITE_BASE = service.base;
  servePageFrom(service.base);
  client = await import("../../core/service/client");
  signIn = await import("../../core/service/signIn");
  tokens = (await import("../../core/service/tokenStore")).TokenStore;
  ServiceError = (await import("../../core/service/errors")).ServiceError;
});

afterAll(async () => {
  await service?.stop();
});

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});

/** Waits until an access token issued now has certainly expired. */
const outliveAccessToken = () => new Promise((resolve) => setTimeout(resolve, ACCESS_TTL_SECONDS * 1000 + 1500));

async function refreshIsAccepted(refreshToken: string): Promise<boolean> {
  const response = await fetch(`${service.base}/api/v1/auth/refresh`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ refresh_token: refreshToken }),
  });
  return response.ok;
}

describe("password sign-in", () => {
  it("stores a working token pair", async () => {
    localStorage.setItem("torvel_manual_signin", "1");
    await signIn.signInWithPassword(EMAIL, PASSWORD);
    const stored = tokens.read();
    expect(stored.access).toBeTruthy();
    expect(stored.refresh).toBeTruthy();
    expect(localStorage.getItem("torvel_manual_signin")).toBeNull();
    const me = await client.serviceRequest<{ user: { email: string } }>("/api/auth/me");
    expect(me.user.email).toBe(EMAIL);
  });

  it("fails with the service's message for a wrong password and stores nothing", async () => {
    const error = await signIn.signInWithPassword(EMAIL, "wrong password").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ServiceError);
    const { status, message } = error as InstanceType<Errors["ServiceError"]>;
    expect(status).toBe(401);
    expect(message).not.toBe("");
    expect(tokens.read()).toEqual({});
  });
});

describe("token renewal", () => {
  it("renews for concurrent requests after the access token expired, and carries on", async () => {
    await signIn.signInWithPassword(EMAIL, PASSWORD);
    const before = tokens.read();
    await outliveAccessToken();

    const { sent, restore } = recordRealFetch();
    try {
      const results = await Promise.all([
        client.serviceRequest("/api/auth/me"),
        client.serviceRequest("/api/sessions"),
        client.serviceRequest("/api/documents"),
      ]);
      expect((results[0] as { user: { email: string } }).user.email).toBe(EMAIL);
      expect(results[1]).toEqual({ sessions: [] });
    } finally {
      restore();
    }
    // The service rotates refresh tokens: two renewals with the same refresh token would have had the
    // second refused, which signs the page out. (How many renewals the page sends depends on how the
    // 401s interleave with the first renewal's answer; sharing itself is pinned down by the unit tests.)
    const renewals = sent.filter((s) => s.path === "/api/v1/auth/refresh");
    expect(renewals.length).toBeGreaterThanOrEqual(1);
    const renewedWith = renewals.map((s) => JSON.parse(s.body as string).refresh_token);
    expect(new Set(renewedWith).size).toBe(renewedWith.length);
    expect(renewedWith[0]).toBe(before.refresh);
    for (const renewal of renewals) expect((await renewal.done).ok).toBe(true);
    const after = tokens.read();
    expect(after.access).toBeTruthy();
    expect(after.access).not.toBe(before.access);
    expect(after.refresh).not.toBe(before.refresh);
    expect(await refreshIsAccepted(before.refresh!)).toBe(false);
  });

  it("signs the page out when the renewal is refused", async () => {
    await signIn.signInWithPassword(EMAIL, PASSWORD);
    const stale = tokens.read();
    expect(await refreshIsAccepted(stale.refresh!)).toBe(true); // rotates: the stored one is now dead
    await outliveAccessToken();
    const error = await client.serviceRequest("/api/auth/me").catch((e: unknown) => e);
    expect(error).toBeInstanceOf(ServiceError);
    expect((error as InstanceType<Errors["ServiceError"]>).status).toBe(401);
    expect(localStorage.getItem("torvel_tokens_v2")).toBeNull();
  });
});

/** The value of a hidden field of the website's form. */
function hiddenField(html: string, name: string): string {
  const match = new RegExp(`name="${name}" value="([^"]*)"`).exec(html);
  if (!match) throw new Error(`the connect page has no ${name} field`);
  return match[1].replace(/&amp;/g, "&").replace(/&quot;/g, '"').replace(/&lt;/g, "<").replace(/&gt;/g, ">");
}

/** "name=value" pairs of a response's Set-Cookie headers, for the next request's Cookie header. */
function cookiesOf(response: Response): string {
  return response.headers
    .getSetCookie()
    .map((line) => line.split(";")[0])
    .join("; ");
}

describe("website sign-in", () => {
  it("round-trips through the connect page to a code that signs the page in once", async () => {
    // The browser follows connectUrl and signs in on the website's form.
    const form = await fetch(signIn.connectUrl(), { redirect: "manual" });
    expect(form.status).toBe(200);
    const page = await form.text();
    const returnAddress = `${service.base}/auth/callback`;
    expect(hiddenField(page, "redirect_uri")).toBe(returnAddress);
    const cookies = cookiesOf(form);
    const submitted = await fetch(`${service.base}/torvel/connect`, {
      method: "POST",
      redirect: "manual",
      headers: { Cookie: cookies, "Content-Type": "application/x-www-form-urlencoded" },
      body: new URLSearchParams({
        csrf: hiddenField(page, "csrf"),
        redirect_uri: hiddenField(page, "redirect_uri"),
        email: EMAIL,
        password: PASSWORD,
        action: "signin",
      }),
    });
    expect(submitted.status).toBe(303);
    const back = new URL(submitted.headers.get("location")!);
    expect(`${back.origin}${back.pathname}`).toBe(returnAddress);
    const code = back.searchParams.get("code");
    expect(code).toBeTruthy();

    // The page's "/auth/callback" exchanges the code.
    localStorage.setItem("torvel_manual_signin", "1");
    await signIn.exchangeSignInCode(`  ${code}\n`);
    expect(tokens.read().access).toBeTruthy();
    expect(localStorage.getItem("torvel_manual_signin")).toBeNull();
    const me = await client.serviceRequest<{ user: { email: string } }>("/api/auth/me");
    expect(me.user.email).toBe(EMAIL);

    // The code works once; a refused exchange leaves the pair in place.
    const stored = tokens.read();
    const reused = await signIn.exchangeSignInCode(code!).catch((e: unknown) => e);
    expect(reused).toBeInstanceOf(ServiceError);
    expect((reused as InstanceType<Errors["ServiceError"]>).status).toBe(400);
    expect(tokens.read()).toEqual(stored);

    // Signed in on the website, the next visit returns at once with a fresh code.
    const again = await fetch(signIn.connectUrl(), {
      redirect: "manual",
      headers: { Cookie: `${cookies}; ${cookiesOf(submitted)}` },
    });
    expect(again.status).toBe(303);
    const fresh = new URL(again.headers.get("location")!).searchParams.get("code");
    expect(fresh).toBeTruthy();
    expect(fresh).not.toBe(code);
  });
});

describe("sign-out", () => {
  it("clears the pair at once and revokes it on the service", async () => {
    await signIn.signInWithPassword(EMAIL, PASSWORD);
    const pair = tokens.read();
    const { sent, restore } = recordRealFetch();
    try {
      signIn.signOut();
    } finally {
      restore();
    }
    expect(tokens.read()).toEqual({});
    expect(localStorage.getItem("torvel_manual_signin")).toBe("1");
    expect(sent.map((s) => `${s.method} ${s.path}`)).toEqual(["POST /api/v1/auth/logout"]);
    expect((await sent[0].done).ok).toBe(true);

    expect(await refreshIsAccepted(pair.refresh!)).toBe(false);
    const error = await client.serviceRequest("/api/sessions").catch((e: unknown) => e);
    expect((error as InstanceType<Errors["ServiceError"]>).message).toBe("Please sign in.");
  });
});
