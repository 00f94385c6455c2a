import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiBase, websiteBase } from "../config";
import { SERVICE_UNREACHABLE, ServiceError, ServiceUnreachableError } from "./errors";
import {
  MANUAL_SIGNIN_KEY,
  SSO_TRIED_AT_KEY,
  autoConnectRedirect,
  clearManualSignIn,
  connectUrl,
  exchangeSignInCode,
  signInWithPassword,
  signOut,
} from "./signIn";
import { LEGACY_USER_ID_KEY, TOKENS_KEY, TokenStore } from "./tokenStore";
import { json, recordFetch, text } from "./recordedFetch.testutil";

const pair = { access_token: "a1", refresh_token: "r1" };

beforeEach(() => {
  localStorage.clear();
  sessionStorage.clear();
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.restoreAllMocks();
});

describe("signing in", () => {
  const flows = [
    {
      name: "password",
      run: () => signInWithPassword("ann@example.com", " pass word "),
      url: `${apiBase}/api/v1/auth/login`,
      sent: { email: "ann@example.com", password: " pass word " },
      fallback: "Sign-in failed.",
    },
    {
      name: "code",
      run: () => exchangeSignInCode("  \n ABCD-1234 \r\n\t"),
      url: `${apiBase}/api/v1/torvel/sso/exchange`,
      sent: { code: "ABCD-1234" },
      fallback: "This sign-in code is not valid.",
    },
  ];

  describe.each(flows)("by $name", ({ run, url, sent, fallback }) => {
    it("posts JSON without credentials, stores the pair and clears the manual flag", async () => {
      localStorage.setItem(MANUAL_SIGNIN_KEY, "1");
      const reply = { tokens: pair, user: { email: "ann@example.com" } };
      const { requests } = recordFetch(() => json(200, reply));
      expect(await run()).toEqual(reply);
      expect(requests).toHaveLength(1);
      expect(requests[0]).toMatchObject({ url, method: "POST", headers: { "content-type": "application/json" } });
      expect(JSON.parse(requests[0].body as string)).toEqual(sent);
      expect(TokenStore.read()).toEqual({ access: "a1", refresh: "r1" });
      expect(localStorage.getItem(MANUAL_SIGNIN_KEY)).toBeNull();
    });

    it("succeeds without tokens in the answer and keeps an earlier pair", async () => {
      TokenStore.write({ access_token: "earlier", refresh_token: "re" });
      recordFetch(() => json(200, { ok: true }));
      expect(await run()).toEqual({ ok: true });
      expect(TokenStore.read()).toEqual({ access: "earlier", refresh: "re" });
    });

    it("fails with the service's message or its own, storing nothing", async () => {
      const answers = [json(401, { detail: "Nope." }), text(500, "<html>")];
      recordFetch((_r, i) => answers[i]);
      const refused = (await run().catch((e: unknown) => e)) as ServiceError;
      expect(refused).toBeInstanceOf(ServiceError);
      expect([refused.status, refused.message, refused.body]).toEqual([401, "Nope.", { detail: "Nope." }]);
      const broken = (await run().catch((e: unknown) => e)) as ServiceError;
      expect([broken.status, broken.message]).toEqual([500, fallback]);
      expect(localStorage.getItem(TOKENS_KEY)).toBeNull();
    });

    it("reports a transport failure in plain words and stores nothing", async () => {
      const offline = new TypeError("Failed to fetch");
      recordFetch(() => Promise.reject(offline));
      const error = await run().catch((e: unknown) => e);
      expect(error).toBeInstanceOf(ServiceUnreachableError);
      expect((error as Error).message).toBe(SERVICE_UNREACHABLE);
      expect(localStorage.getItem(TOKENS_KEY)).toBeNull();
    });
  });
});

describe("signOut", () => {
  it("clears the pair, sets the manual flag and tells the service in the background", async () => {
    TokenStore.write(pair);
    localStorage.setItem(LEGACY_USER_ID_KEY, "7");
    let answered = false;
    const { requests } = recordFetch(
      () => new Promise<Response>((resolve) => setTimeout(() => ((answered = true), resolve(json(500, {}))), 20)),
    );
    expect(signOut()).toBeUndefined();
    expect(answered).toBe(false);
    expect(localStorage.getItem(TOKENS_KEY)).toBeNull();
    expect(localStorage.getItem(LEGACY_USER_ID_KEY)).toBeNull();
    expect(localStorage.getItem(MANUAL_SIGNIN_KEY)).toBe("1");
    expect(requests).toHaveLength(1);
    expect(requests[0]).toMatchObject({
      url: `${apiBase}/api/v1/auth/logout`,
      method: "POST",
      headers: { authorization: "Bearer a1", "content-type": "application/json" },
    });
    expect(JSON.parse(requests[0].body as string)).toEqual({ refresh_token: "r1" });
    await vi.waitFor(() => expect(answered).toBe(true));
  });

  it("sends nothing without a full pair, and ignores an unreachable service", async () => {
    TokenStore.write({ access_token: "a1" });
    const { requests } = recordFetch(() => Promise.reject(new TypeError("offline")));
    signOut();
    expect(requests).toHaveLength(0);
    expect(localStorage.getItem(TOKENS_KEY)).toBeNull();

    TokenStore.write(pair);
    signOut();
    expect(requests).toHaveLength(1);
    // The rejected logout must not surface as an unhandled rejection (vitest would fail the run).
    await new Promise((resolve) => setTimeout(resolve, 0));
  });
});

describe("connect page and the automatic redirect", () => {
  const callback = encodeURIComponent(`${location.origin}/auth/callback`);

  it("builds the connect address from the website and this page's own origin", () => {
    expect(connectUrl()).toBe(`${websiteBase}/torvel/connect?redirect_uri=${callback}`);
    expect(callback).toContain("%3A%2F%2F");
  });

  it("never leaves the desktop shell", () => {
    const navigate = vi.fn();
    expect(autoConnectRedirect({ desktopShell: true, navigate, now: 1e12 })).toBe(false);
    expect(navigate).not.toHaveBeenCalled();
    expect(sessionStorage.getItem(SSO_TRIED_AT_KEY)).toBeNull();
  });

  it("redirects a tab at most once per two minutes", () => {
    const navigate = vi.fn();
    const start = 1_700_000_000_000;
    const attempt = (offset: number) => autoConnectRedirect({ desktopShell: false, navigate, now: start + offset });
    expect([attempt(0), attempt(60_000), attempt(119_999), attempt(130_000)]).toEqual([true, false, false, true]);
    expect(navigate).toHaveBeenCalledTimes(2);
    expect(navigate).toHaveBeenCalledWith(connectUrl());
    expect(sessionStorage.getItem(SSO_TRIED_AT_KEY)).toBe(String(start + 130_000));
  });

  it("stays after a sign-out until the manual flag is cleared", () => {
    const navigate = vi.fn();
    recordFetch();
    signOut();
    expect(autoConnectRedirect({ desktopShell: false, navigate })).toBe(false);
    clearManualSignIn();
    expect(autoConnectRedirect({ desktopShell: false, navigate })).toBe(true);
    expect(navigate).toHaveBeenCalledTimes(1);
  });

  it("does nothing when storage cannot be used", () => {
    const navigate = vi.fn();
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("disabled", "SecurityError");
    });
    expect(autoConnectRedirect({ desktopShell: false, navigate })).toBe(false);
    vi.restoreAllMocks();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("full", "QuotaExceededError");
    });
    expect(autoConnectRedirect({ desktopShell: false, navigate })).toBe(false);
    expect(navigate).not.toHaveBeenCalled();
  });
});

describe("inside the desktop shell", () => {
  it("autoConnectRedirect gives false with no flags stored", async () => {
    vi.resetModules();
    vi.doMock("../bridge", () => ({ isDesktopShell: true }));
    const shell = await import("./signIn");
    const assign = vi.fn();
    expect(shell.autoConnectRedirect({ navigate: assign })).toBe(false);
    expect(assign).not.toHaveBeenCalled();
    vi.doUnmock("../bridge");
  });
});
