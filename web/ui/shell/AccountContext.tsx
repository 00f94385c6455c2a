// The signed-in state that every screen shares: who is signed in, whether the service answered, and the
// message the sign-in and offline screens show. Only the events below change the status.

import { createContext, useCallback, useContext, useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { apiBase } from "../../core/config";
import { serviceRequest } from "../../core/service/client";
import { isServiceError } from "../../core/service/errors";
import { autoConnectRedirect, exchangeSignInCode, signOut } from "../../core/service/signIn";
import { TokenStore } from "../../core/service/tokenStore";

export type AccountStatus = "loading" | "signed-out" | "ready" | "offline";

/** The service's user record; screens read only `email`. */
export interface AccountUser {
  email?: string;
  [member: string]: unknown;
}

export interface RefreshOptions {
  /** May start the automatic website sign-in when no tokens are stored (never in the desktop shell). */
  auto?: boolean;
}

export interface Account {
  user: AccountUser | null;
  status: AccountStatus;
  message: string;
  /** A plain word for the sign-in screen after the user's own step (the account deleted), never an error. */
  notice: string;
  refresh(options?: RefreshOptions): Promise<void>;
  /** Signs out; `notice` is what the sign-in screen then says. */
  logout(notice?: string): void;
}

// Routes that open without signing in. Starting on one of them never leaves for the website's connect
// page by itself: a reader who follows a link to the guide gets the guide.
const OPEN_ROUTES = new Set(["/guide"]);

export const OFFLINE_MESSAGE =
  "Veridane cannot be reached right now. Check your connection; Torvel tries again every few seconds.";
export const LOCAL_OFFLINE_MESSAGE =
  "The Torvel service on this computer is not answering. Start it if it is not running (make run, or systemctl --user start torvel-service); Torvel tries again every few seconds.";
/** How often an unreachable service is asked again. */
export const OFFLINE_RETRY_MS = 5000;

/** What to say when the service does not answer: a service on this computer is not a connection problem. */
export function offlineMessage(base: string): string {
  let host = "";
  try {
    host = new URL(base).hostname;
  } catch {
    return OFFLINE_MESSAGE;
  }
  return host === "localhost" || host === "[::1]" || host.startsWith("127.") ? LOCAL_OFFLINE_MESSAGE : OFFLINE_MESSAGE;
}
export const CALLBACK_FAILED_MESSAGE = "Could not sign in to Torvel.";

/**
 * What the sign-in screen says for an error code the website sent back. The address is anybody's to
 * write, so only these fixed sentences are shown, never text taken from it.
 */
const CALLBACK_ERROR_MESSAGES: Record<string, string> = {
  access_denied: "The sign-in was cancelled.",
};

export function callbackErrorMessage(code: string | null): string {
  return (code !== null && Object.hasOwn(CALLBACK_ERROR_MESSAGES, code) && CALLBACK_ERROR_MESSAGES[code]) ||
    CALLBACK_FAILED_MESSAGE;
}

const AccountContext = createContext<Account | null>(null);

export function useAccount(): Account {
  const account = useContext(AccountContext);
  if (!account) throw new Error("useAccount needs an AccountProvider above it");
  return account;
}

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : "";
}

/** Changes the address bar without a new history entry and without moving the router by itself. */
function replaceAddress(path: string): void {
  window.history.replaceState(window.history.state, "", path);
}

export function AccountProvider({ children }: { children: ReactNode }) {
  const [user, setUser] = useState<AccountUser | null>(null);
  const [status, setStatus] = useState<AccountStatus>("loading");
  const [message, setMessage] = useState("");
  const [notice, setNotice] = useState("");

  const refresh = useCallback(async ({ auto = false }: RefreshOptions = {}) => {
    if (!TokenStore.hasAccessToken()) {
      if (auto && autoConnectRedirect()) return; // the page is leaving for the website
      setStatus("signed-out");
      return;
    }
    try {
      const answer = await serviceRequest<{ user?: AccountUser }>("/api/auth/me");
      setUser(answer?.user ?? null);
      setStatus("ready");
    } catch (error) {
      if (isServiceError(error) && error.status === 401) {
        // serviceRequest has already tried to renew the pair once.
        TokenStore.clear();
        setMessage("");
        setStatus("signed-out");
      } else {
        setMessage(offlineMessage(apiBase));
        setStatus("offline");
      }
    }
  }, []);

  // Back by itself once the service answers again: no press of Try again needed.
  useEffect(() => {
    if (status !== "offline") return;
    const timer = setInterval(() => void refresh(), OFFLINE_RETRY_MS);
    return () => clearInterval(timer);
  }, [status, refresh]);

  const logout = useCallback((after?: string) => {
    signOut();
    setUser(null);
    setNotice(after ?? "");
    setStatus("signed-out");
  }, []);

  // Runs once per page, also when a development build mounts the root twice: a sign-in code works once.
  const started = useRef(false);
  useEffect(() => {
    if (started.current) return;
    started.current = true;
    const { pathname, search } = window.location;
    const query = new URLSearchParams(search);
    void (async () => {
      if (pathname === "/auth/callback" && query.has("code")) {
        try {
          await exchangeSignInCode(query.get("code") ?? "");
          replaceAddress("/dashboard");
        } catch (error) {
          setMessage(errorMessage(error) || CALLBACK_FAILED_MESSAGE);
        }
        await refresh({ auto: false });
      } else if (pathname === "/auth/callback" && query.has("error")) {
        replaceAddress("/");
        setMessage(callbackErrorMessage(query.get("error")));
        await refresh({ auto: false });
      } else {
        await refresh({ auto: !OPEN_ROUTES.has(pathname) });
      }
    })();
  }, [refresh]);

  const account = useMemo<Account>(
    () => ({ user, status, message, notice, refresh, logout }),
    [user, status, message, notice, refresh, logout],
  );
  return <AccountContext.Provider value={account}>{children}</AccountContext.Provider>;
}
