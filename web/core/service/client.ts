// The one authenticated request operation of the page. Screens pass logical paths; the route table turns
// them into service requests; a 401 renews the token pair once and repeats the call.

import { apiBase } from "../config";
import { ServiceError, extractErrorMessage, fetchService, readJsonOrEmpty } from "./errors";
import { RouteFailure, resolveRoute } from "./routes";
import { TokenStore } from "./tokenStore";

export const REQUEST_FAILED = "Request failed.";
export const PLEASE_SIGN_IN = "Please sign in.";

export interface ServiceRequestOptions {
  /** HTTP method, any case; "GET" when absent. */
  method?: string;
  /** Sent as JSON. */
  body?: unknown;
  /** Sent as multipart; the HTTP layer sets the content type with its boundary. */
  form?: FormData;
  /** Internal: false on the repeat after a renewal, so a second 401 is final. */
  retry?: boolean;
}

export async function serviceRequest<T = any>(path: string, options: ServiceRequestOptions = {}): Promise<T> {
  const { body, form, retry = true } = options;
  const method = (options.method ?? "GET").toUpperCase();

  const tokens = TokenStore.read();
  if (tokens.access === undefined) throw new ServiceError(401, PLEASE_SIGN_IN);

  const route = resolveRoute(path, method, body, form);
  if (route.refused) throw new ServiceError(route.status ?? 400, route.message ?? REQUEST_FAILED);

  const headers: Record<string, string> = { Authorization: `Bearer ${tokens.access}` };
  let requestBody: BodyInit | undefined;
  if (route.form !== undefined) {
    requestBody = route.form;
  } else if (route.body !== undefined) {
    headers["Content-Type"] = "application/json";
    requestBody = JSON.stringify(route.body);
  }

  const response = await fetchService(apiBase + route.path, { method: route.method, headers, body: requestBody });

  if (response.status === 401 && retry && (await refreshTokens(tokens.access))) {
    return serviceRequest<T>(path, { method, body, form, retry: false });
  }

  const parsed = await readJsonOrEmpty(response);
  if (!response.ok) {
    throw new ServiceError(response.status, extractErrorMessage(parsed, REQUEST_FAILED), parsed);
  }
  if (!route.shape) return parsed as T;
  try {
    return route.shape(parsed) as T;
  } catch (error) {
    const failure = error instanceof RouteFailure ? error : undefined;
    throw new ServiceError(failure?.status ?? 500, failure?.message || REQUEST_FAILED, parsed);
  }
}

/**
 * Opens a streamed response (a session's event stream) with the same token handling as `serviceRequest`:
 * a 401 renews the pair once and asks again. Gives the response while its body is still arriving; a
 * refusal becomes a `ServiceError` with the service's message.
 */
export async function serviceStream(path: string, signal: AbortSignal, retry = true): Promise<Response> {
  const tokens = TokenStore.read();
  if (tokens.access === undefined) throw new ServiceError(401, PLEASE_SIGN_IN);
  const route = resolveRoute(path, "GET");
  if (route.refused) throw new ServiceError(route.status ?? 400, route.message ?? REQUEST_FAILED);
  const response = await fetchService(apiBase + route.path, {
    method: "GET",
    headers: { Authorization: `Bearer ${tokens.access}`, Accept: "text/event-stream" },
    cache: "no-store",
    signal,
  });
  if (response.status === 401 && retry && (await refreshTokens(tokens.access))) {
    return serviceStream(path, signal, false);
  }
  if (!response.ok) {
    const parsed = await readJsonOrEmpty(response);
    throw new ServiceError(response.status, extractErrorMessage(parsed, REQUEST_FAILED), parsed);
  }
  return response;
}

// The renewal in flight, shared by every caller that meets a 401 meanwhile. It is dropped one turn of
// the event loop after it settles, so callers asking in the same turn still get the finished outcome.
let pendingRenewal: Promise<boolean> | null = null;

/**
 * Renews the token pair; true when a new pair was stored. A transport failure rejects. `refusedAccess`
 * is the access token the service refused: when the stored one is already another, the program's other
 * window has renewed the pair and it is used as it is.
 */
export function refreshTokens(refusedAccess?: string): Promise<boolean> {
  const { access, refresh } = TokenStore.read();
  if (refusedAccess !== undefined && access !== undefined && access !== refusedAccess) return Promise.resolve(true);
  if (refresh === undefined) return Promise.resolve(false);
  if (pendingRenewal) return pendingRenewal;

  const renewal = renewShared(refresh);
  pendingRenewal = renewal;
  const release = () => {
    setTimeout(() => {
      if (pendingRenewal === renewal) pendingRenewal = null;
    }, 0);
  };
  renewal.then(release, release);
  return renewal;
}

// The main window and the answers window share one stored pair, and each refresh token works once: two
// windows renewing at the same moment would have the later one refused and sign the user out of both.
// Renewals are taken one window at a time, and a window that finds the pair already renewed uses it.
const RENEWAL_LOCK = "torvel-token-renewal";

function renewShared(refreshToken: string): Promise<boolean> {
  const locks = typeof navigator === "undefined" ? undefined : navigator.locks;
  if (!locks) return renew(refreshToken);
  return locks.request(RENEWAL_LOCK, () =>
    TokenStore.read().refresh !== refreshToken ? TokenStore.read().access !== undefined : renew(refreshToken),
  );
}

async function renew(refreshToken: string): Promise<boolean> {
  const response = await fetchService(`${apiBase}/api/v1/auth/refresh`, {
    method: "POST",
    headers: { "Content-Type": "application/json" },
    body: JSON.stringify({ refresh_token: refreshToken }),
  });
  if (!response.ok) {
    // Any refusal means the pair is dead, unless another window has stored a new one meanwhile.
    const stored = TokenStore.read();
    if (stored.refresh !== undefined && stored.refresh !== refreshToken) return stored.access !== undefined;
    TokenStore.clear();
    return false;
  }
  TokenStore.write(await readJsonOrEmpty(response));
  return true;
}
