// The sign-in card and the offline card in a plain browser: states of an attempt, error precedence.
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter } from "react-router-dom";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, json } from "../../core/service/recordedFetch.testutil";
import { MANUAL_SIGNIN_KEY, connectUrl } from "../../core/service/signIn";
import { AccountProvider, useAccount } from "../shell/AccountContext";
import { USER, fakeService, storeTokens } from "../testing/fakeService";
import { SignInScreen } from "./SignInScreen";

// The screen as RequireSignedIn shows it, with the account's status beside it.
function Harness() {
  const { status } = useAccount();
  return status === "ready" ? <p>signed in</p> : status === "loading" ? <p>loading</p> : <SignInScreen />;
}

function show() {
  localStorage.setItem(MANUAL_SIGNIN_KEY, "1"); // no automatic website sign-in at start
  render(
    <MemoryRouter>
      <AccountProvider>
        <Harness />
      </AccountProvider>
    </MemoryRouter>,
  );
}

afterEach(() => {
  cleanup();
  localStorage.clear();
  sessionStorage.clear();
  vi.unstubAllGlobals();
});

const emailField = () => screen.getByLabelText("E-mail");
const passwordField = () => screen.getByLabelText("Password");

async function fillPassword(email: string, password: string) {
  await userEvent.type(await screen.findByLabelText("E-mail"), email);
  await userEvent.type(passwordField(), password);
}

describe("sign-in card", () => {
  it("offers the website, e-mail and password, and no code form in a plain browser", async () => {
    fakeService();
    show();
    const website = await screen.findByRole("link", { name: "Continue with Veridane" });
    expect(website).toHaveAttribute("href", connectUrl());
    expect(website).toHaveAttribute("data-in-app");
    expect(emailField()).toHaveAttribute("type", "email");
    expect(emailField()).toHaveAttribute("autocomplete", "email");
    expect(emailField()).toBeRequired();
    expect(passwordField()).toHaveAttribute("id", "si-password");
    expect(passwordField()).toHaveAttribute("autocomplete", "current-password");
    expect(screen.queryByText("or with a code")).toBeNull();
    expect(screen.queryByLabelText("Sign-in code")).toBeNull();
    const about = screen.getByRole("link", { name: "See what Torvel does" });
    expect(about).toHaveAttribute("target", "_blank");
    expect(about.getAttribute("href")).toMatch(/\/torvel$/);
  });

  it("forgets an earlier manual sign-out when the website button is pressed", async () => {
    fakeService();
    show();
    const website = await screen.findByRole("link", { name: "Continue with Veridane" });
    website.addEventListener("click", (event) => event.preventDefault()); // jsdom cannot leave the page
    await userEvent.click(website);
    expect(localStorage.getItem(MANUAL_SIGNIN_KEY)).toBeNull();
  });

  it("signs in with the trimmed e-mail and the password as typed", async () => {
    const { requests } = fakeService();
    show();
    await fillPassword(`  ${USER.email}  `, USER.password);
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByText("signed in")).toBeInTheDocument();
    const login = requests.find((request) => request.url.endsWith("/api/v1/auth/login"))!;
    expect(JSON.parse(login.body as string)).toEqual({ email: USER.email, password: USER.password });
  });

  it("shows the service's refusal and keeps every field as typed", async () => {
    fakeService();
    show();
    await fillPassword(USER.email, " wrong ");
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("Incorrect e-mail or password.");
    expect(emailField()).toHaveValue(USER.email);
    expect(passwordField()).toHaveValue(" wrong ");
  });

  it("says in plain words that the service could not be reached, never the engine's own text", async () => {
    fakeService({ login: () => Promise.reject(new TypeError("Failed to fetch")) });
    show();
    await fillPassword(USER.email, USER.password);
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByRole("alert")).toHaveTextContent(
      /^Could not reach the Veridane service\. Check that it is running and try again\.$/,
    );
  });

  it("is busy while an attempt runs: Signing in…, disabled, and a second submit sends nothing", async () => {
    const answer = deferred<Response>();
    const { requests } = fakeService({ login: () => answer.promise });
    show();
    await fillPassword(USER.email, USER.password);
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    const busy = screen.getByRole("button", { name: "Signing in…" });
    expect(busy).toBeDisabled();
    await userEvent.type(passwordField(), "{Enter}");
    expect(requests.filter((request) => request.url.endsWith("/auth/login"))).toHaveLength(1);
    await act(async () => answer.resolve(json(401, { detail: "Incorrect e-mail or password." })));
    expect(await screen.findByRole("button", { name: "Sign in" })).toBeEnabled();
  });

  it("lets its own error win over the account message, and shows the account message again during a new attempt", async () => {
    // A 401 with a refused renewal empties the account message, so start from a website error instead.
    window.history.replaceState(null, "", "/auth/callback?error=access_denied");
    const answer = deferred<Response>();
    let calls = 0;
    fakeService({
      login: () => (++calls === 1 ? json(401, { detail: "Incorrect e-mail or password." }) : answer.promise),
    });
    render(
      <MemoryRouter>
        <AccountProvider>
          <Harness />
        </AccountProvider>
      </MemoryRouter>,
    );
    expect(await screen.findByRole("alert")).toHaveTextContent("The sign-in was cancelled.");
    await fillPassword(USER.email, "nope");
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Incorrect e-mail or password."));
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(screen.getByRole("alert")).toHaveTextContent("The sign-in was cancelled.");
    await act(async () => answer.resolve(json(401, { detail: "Still wrong." })));
    expect(await screen.findByRole("alert")).toHaveTextContent("Still wrong.");
    window.history.replaceState(null, "", "/");
  });
});

describe("offline card", () => {
  it("shows Trying… until the service answers, then lets the account take over", async () => {
    const answer = deferred<Response>();
    let calls = 0;
    fakeService({ me: () => (++calls === 1 ? json(502, {}) : answer.promise) });
    storeTokens();
    show();
    await userEvent.click(await screen.findByRole("button", { name: "Try again" }));
    expect(screen.getByRole("button", { name: "Trying…" })).toBeDisabled();
    await act(async () => answer.resolve(json(200, { user: { email: USER.email } })));
    expect(await screen.findByText("signed in")).toBeInTheDocument();
  });

  it("turns into the sign-in card when tokens accepted earlier are now refused", async () => {
    let calls = 0;
    fakeService({ me: () => (++calls === 1 ? json(500, {}) : json(401, { detail: "Please sign in." })) });
    storeTokens();
    show();
    await userEvent.click(await screen.findByRole("button", { name: "Try again" }));
    expect(await screen.findByRole("region", { name: "Sign in" })).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
