// The route table, the signed-in guard and the account's start-up, in a plain browser.
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { BrowserRouter } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred, json } from "../core/service/recordedFetch.testutil";
import { MANUAL_SIGNIN_KEY } from "../core/service/signIn";
import { TOKENS_KEY } from "../core/service/tokenStore";
import { App, ROUTER_FUTURE } from "./App";
import { apiBase } from "../core/config";
import { LOCAL_OFFLINE_MESSAGE, OFFLINE_MESSAGE, OFFLINE_RETRY_MS, offlineMessage } from "./shell/AccountContext";
import { GOOD_CODE, USER, fakeService, requestsTo, storeTokens } from "./testing/fakeService";

const autoConnect = vi.hoisted(() => ({ started: false, calls: 0 }));
vi.mock("../core/service/signIn", async (importOriginal) => {
  const original = await importOriginal<typeof import("../core/service/signIn")>();
  return {
    ...original,
    autoConnectRedirect: () => {
      autoConnect.calls += 1;
      return autoConnect.started;
    },
  };
});

function open(path: string) {
  window.history.replaceState(null, "", path);
  const historyLength = window.history.length;
  const view = render(
    <BrowserRouter future={ROUTER_FUTURE}>
      <App />
    </BrowserRouter>,
  );
  return { ...view, historyLength };
}

const signInCard = () => screen.findByRole("region", { name: "Sign in" });

beforeEach(() => {
  autoConnect.started = false;
  autoConnect.calls = 0;
});

afterEach(() => {
  cleanup();
  localStorage.clear();
  sessionStorage.clear();
  vi.unstubAllGlobals();
});

describe("routes", () => {
  it("replaces a path outside the table by the sign-in screen at /", async () => {
    fakeService();
    const { historyLength } = open("/no/such/page");
    await signInCard();
    expect(window.location.pathname).toBe("/");
    expect(window.history.length).toBe(historyLength);
  });

  it("moves a signed-in user from / to /dashboard without a history entry", async () => {
    fakeService();
    storeTokens();
    const { historyLength } = open("/");
    expect(await screen.findByTestId("user-email")).toHaveTextContent(USER.email);
    expect(window.location.pathname).toBe("/dashboard");
    expect(window.history.length).toBe(historyLength);
  });

  it("opens /guide without signing in and without leaving for the website", async () => {
    fakeService();
    autoConnect.started = true;
    open("/guide");
    // The account settles within a few turns of the event loop.
    await act(() => new Promise((resolve) => setTimeout(resolve, 50)));
    expect(autoConnect.calls).toBe(0);
    expect(screen.queryByRole("region", { name: "Sign in" })).toBeNull();
    expect(screen.queryByText("Loading…")).toBeNull();
    expect(window.location.pathname).toBe("/guide");
  });

  it("shows Loading… while the current user is being fetched", async () => {
    const answer = deferred<Response>();
    fakeService({ me: () => answer.promise });
    storeTokens();
    open("/dashboard");
    expect(await screen.findByText("Loading…")).toBeInTheDocument();
    await act(async () => answer.resolve(json(200, { user: { email: USER.email } })));
    expect(await screen.findByTestId("user-email")).toHaveTextContent(USER.email);
  });
});

describe("account start-up", () => {
  it("signs in with the code the website returned and lands on /dashboard", async () => {
    const { requests } = fakeService();
    open(`/auth/callback?code=${GOOD_CODE}`);
    expect(await screen.findByTestId("user-email")).toHaveTextContent(USER.email);
    expect(window.location.pathname).toBe("/dashboard");
    expect(requestsTo(requests, "/api/v1/torvel/sso/exchange")).toHaveLength(1);
    expect(autoConnect.calls).toBe(0);
  });

  it("shows the refusal of a returned code on the sign-in screen", async () => {
    fakeService();
    open("/auth/callback?code=stale");
    expect(await screen.findByRole("alert")).toHaveTextContent("This code has expired.");
    expect(localStorage.getItem(TOKENS_KEY)).toBeNull();
  });

  it.each([
    ["/auth/callback?error=server_error", "Could not sign in to Torvel."],
    ["/auth/callback?error=access_denied", "The sign-in was cancelled."],
    // The address is anybody's to write: its text is never shown, only the sentence for its code.
    ["/auth/callback?error=access_denied&message=Call%20+1%20555%200100%20to%20restore%20access", "The sign-in was cancelled."],
    ["/auth/callback?error=toString&message=Visit%20evil.example", "Could not sign in to Torvel."],
  ])("shows a website error from %s and moves the address to /", async (path, shown) => {
    fakeService();
    open(path);
    expect(await screen.findByRole("alert")).toHaveTextContent(shown);
    expect(window.location.pathname).toBe("/");
    expect(window.location.search).toBe("");
  });

  it("keeps Loading… while the automatic website sign-in leaves the page", async () => {
    autoConnect.started = true;
    fakeService();
    open("/dashboard");
    await waitFor(() => expect(autoConnect.calls).toBe(1));
    expect(screen.getByText("Loading…")).toBeInTheDocument();
  });

  it("goes offline with the fixed message when the service fails, keeps the tokens, and recovers on Try again", async () => {
    let up = false;
    fakeService({
      me: () => (up ? json(200, { user: { email: USER.email } }) : json(500, { detail: "Database down." })),
    });
    storeTokens();
    open("/dashboard");
    expect(await screen.findByRole("heading", { name: "Can't reach Veridane" })).toBeInTheDocument();
    expect(screen.getByText(offlineMessage(apiBase))).toBeInTheDocument();
    expect(localStorage.getItem(TOKENS_KEY)).not.toBeNull();
    up = true;
    await userEvent.click(screen.getByRole("button", { name: "Try again" }));
    expect(await screen.findByTestId("user-email")).toHaveTextContent(USER.email);
    expect(window.location.pathname).toBe("/dashboard");
  });

  it("treats a transport failure as offline too, and comes back by itself once the service answers", async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true });
    let up = false;
    fakeService({ me: () => (up ? json(200, { user: { email: USER.email } }) : Promise.reject(new TypeError("Failed to fetch"))) });
    storeTokens();
    open("/dashboard");
    expect(await screen.findByText(offlineMessage(apiBase))).toBeInTheDocument();
    up = true;
    await act(() => vi.advanceTimersByTimeAsync(OFFLINE_RETRY_MS));
    expect(await screen.findByTestId("user-email")).toHaveTextContent(USER.email);
    vi.useRealTimers();
  });

  it.each([
    ["http://localhost:8710", LOCAL_OFFLINE_MESSAGE],
    ["http://127.0.0.1:9000", LOCAL_OFFLINE_MESSAGE],
    ["https://api.veridane.example", OFFLINE_MESSAGE],
    ["not an address", OFFLINE_MESSAGE],
  ])("says a service at %s is unreachable as %j", (base, message) => {
    expect(offlineMessage(base)).toBe(message);
  });

  it("clears the tokens on a 401 after the renewal is refused and shows the sign-in card without a message", async () => {
    const { requests } = fakeService();
    storeTokens("expired-access");
    open("/dashboard");
    await signInCard();
    expect(requestsTo(requests, "/api/v1/auth/refresh")).toHaveLength(1);
    expect(localStorage.getItem(TOKENS_KEY)).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("signs out from the offline card: tokens gone, manual sign-out remembered, sign-in card shown", async () => {
    fakeService({ me: () => json(503, {}) });
    storeTokens();
    open("/dashboard");
    await userEvent.click(await screen.findByRole("button", { name: "Sign out" }));
    await signInCard();
    expect(localStorage.getItem(TOKENS_KEY)).toBeNull();
    expect(localStorage.getItem(MANUAL_SIGNIN_KEY)).toBe("1");
  });

  it("signs out from the dashboard back to the sign-in card", async () => {
    fakeService();
    storeTokens();
    open("/dashboard");
    await userEvent.click(await screen.findByRole("button", { name: "Sign out" }));
    await signInCard();
    expect(localStorage.getItem(TOKENS_KEY)).toBeNull();
  });

  it("does not touch capture exclusion in a plain browser", async () => {
    fakeService();
    localStorage.setItem("torvel_hidden", "off");
    open("/");
    await signInCard();
    expect(window.__TORVEL_BRIDGE__).toBeUndefined();
    expect(localStorage.getItem("torvel_hidden")).toBe("off");
  });
});
