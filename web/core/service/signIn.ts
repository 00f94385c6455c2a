// The three ways to get a token pair (password, the website's connect page, a pasted code), sign-out,
// and the guard that lets a signed-out browser tab go to the connect page by itself.

import { isDesktopShell } from "../bridge";
import { apiBase, websiteBase } from "../config";
import { ServiceError, extractErrorMessage, fetchService, readJsonOrEmpty } from "./errors";
import { TokenStore } from "./tokenStore";

/** Set by sign-out: the user chose to be signed out, so the page must not sign in through the website. */
export const MANUAL_SIGNIN_KEY = "torvel_manual_signin";
/** Session storage, per tab: when this tab last left for the connect page on its own. */
export const SSO_TRIED_AT_KEY = "torvel_sso_tried_at";
/** A tab goes to the connect page by itself at most once in this span, so a failing website cannot loop. */
export const AUTO_CONNECT_INTERVAL_MS = 120_000;

async function postJson(path: string, payload: unknown, headers: Record<string, string> = {}): Promise<Response> {
  return fetchService(apiBase + path, {
    method: "POST",
    headers: { "Content-Type": "application/json", ...headers },
    body: JSON.stringify(payload),
  });
}

async function obtainTokens(path: string, payload: unknown, fallback: string): Promise<unknown> {
  const response = await postJson(path, payload);
  const body = await readJsonOrEmpty(response);
  if (!response.ok) throw new ServiceError(response.status, extractErrorMessage(body, fallback), body);
  const tokens = typeof body === "object" && body !== null ? (body as { tokens?: unknown }).tokens : undefined;
  TokenStore.write(tokens);
  clearManualSignIn();
  return body;
}

/** The caller passes the e-mail trimmed and the password as typed. */
export function signInWithPassword(email: string, password: string): Promise<unknown> {
  return obtainTokens("/api/v1/auth/login", { email, password }, "Sign-in failed.");
}

/** Serves both the code the website puts into the return address and a code the user pastes. */
export function exchangeSignInCode(code: string): Promise<unknown> {
  return obtainTokens("/api/v1/torvel/sso/exchange", { code: code.trim() }, "This sign-in code is not valid.");
}

/** Signs out locally at once; the service is told in the background and its answer is not awaited. */
export function signOut(): void {
  const { access, refresh } = TokenStore.read();
  TokenStore.clear();
  try {
    globalThis.localStorage?.setItem(MANUAL_SIGNIN_KEY, "1");
  } catch {
    // Without storage the flag is lost; signing out still counts.
  }
  if (access === undefined || refresh === undefined) return;
  try {
    postJson("/api/v1/auth/logout", { refresh_token: refresh }, { Authorization: `Bearer ${access}` }).catch(() => {});
  } catch {
    // A fetch that throws before returning a promise is ignored the same way.
  }
}

export function clearManualSignIn(): void {
  try {
    globalThis.localStorage?.removeItem(MANUAL_SIGNIN_KEY);
  } catch {
    // Ignored: the flag only suppresses the automatic website sign-in.
  }
}

/** The page's own origin. Custom schemes (the desktop shell's) may report an opaque "null" origin. */
function pageOrigin(): string {
  const location = globalThis.location;
  if (location.origin && location.origin !== "null") return location.origin;
  return `${location.protocol}//${location.host}`;
}

/** The website's connect page, which sends the browser back to this page's "/auth/callback". */
export function connectUrl(): string {
  return `${websiteBase}/torvel/connect?redirect_uri=${encodeURIComponent(`${pageOrigin()}/auth/callback`)}`;
}

export interface AutoConnectEnvironment {
  /** Wall-clock milliseconds. */
  now?: number;
  /** Leaves for an address as an ordinary navigation (with a history entry). */
  navigate?: (url: string) => void;
  desktopShell?: boolean;
}

/**
 * Sends a signed-out browser tab to the connect page unless the user signed out on purpose or this tab
 * already tried within the last two minutes. Never in the desktop shell. True when it has started leaving.
 */
export function autoConnectRedirect(environment: AutoConnectEnvironment = {}): boolean {
  const {
    now = Date.now(),
    navigate = (url: string) => globalThis.location.assign(url),
    desktopShell = isDesktopShell,
  } = environment;
  if (desktopShell) return false;
  try {
    const manual = globalThis.localStorage.getItem(MANUAL_SIGNIN_KEY);
    if (manual) return false;
    const triedAt = Number(globalThis.sessionStorage.getItem(SSO_TRIED_AT_KEY) ?? "0");
    if (now - (Number.isFinite(triedAt) ? triedAt : 0) < AUTO_CONNECT_INTERVAL_MS) return false;
    globalThis.sessionStorage.setItem(SSO_TRIED_AT_KEY, String(now));
  } catch {
    return false;
  }
  navigate(connectUrl());
  return true;
}
