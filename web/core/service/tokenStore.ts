// The stored token pair. It lives in local storage so that it survives restarts and is shared by the
// main window and the answers window (same origin). The page keeps no expiry time: only the service's
// 401 says that the access token has run out.

export const TOKENS_KEY = "torvel_tokens_v2";
/** Written by other pages of the same origin; removed with the tokens so no stale identity stays behind. */
export const LEGACY_USER_ID_KEY = "ai_torvel_user_id";

export interface StoredTokens {
  access?: string;
  refresh?: string;
}

/** The token object as the service sends it. */
export interface ServiceTokens {
  access_token?: string;
  refresh_token?: string;
}

function localStore(): Storage | undefined {
  try {
    return globalThis.localStorage ?? undefined;
  } catch {
    return undefined;
  }
}

function readTokens(): StoredTokens {
  let text: string | null | undefined;
  try {
    text = localStore()?.getItem(TOKENS_KEY);
  } catch {
    return {};
  }
  if (!text) return {};
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return {};
  }
  if (typeof parsed !== "object" || parsed === null) return {};
  const { access, refresh } = parsed as Record<string, unknown>;
  const tokens: StoredTokens = {};
  if (typeof access === "string" && access !== "") tokens.access = access;
  if (typeof refresh === "string" && refresh !== "") tokens.refresh = refresh;
  return tokens;
}

function writeTokens(tokens: unknown): void {
  if (typeof tokens !== "object" || tokens === null) return;
  const { access_token, refresh_token } = tokens as Record<string, unknown>;
  const stored: Record<string, unknown> = {};
  if (access_token !== undefined) stored.access = access_token;
  if (refresh_token !== undefined) stored.refresh = refresh_token;
  try {
    localStore()?.setItem(TOKENS_KEY, JSON.stringify(stored));
  } catch {
    // Full or disabled storage: the pair is simply not kept.
  }
}

function clearTokens(): void {
  const store = localStore();
  for (const key of [TOKENS_KEY, LEGACY_USER_ID_KEY]) {
    try {
      store?.removeItem(key);
    } catch {
      // Nothing more can be done about storage that refuses.
    }
  }
}

export const TokenStore = {
  read: readTokens,
  /** Stores the service's `access_token` / `refresh_token`; given no object it leaves the stored pair. */
  write: writeTokens,
  clear: clearTokens,
  /** Signed in exactly when an access token is stored. */
  hasAccessToken: (): boolean => readTokens().access !== undefined,
};
