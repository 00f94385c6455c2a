// The sign-in screen and the page start inside the desktop shell: the code form, the capture-exclusion
// preference sent at mount, and no automatic website sign-in.
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { BrowserRouter } from "react-router-dom";
import { afterEach, describe, expect, it, vi } from "vitest";
import { App, ROUTER_FUTURE } from "../App";
import { GOOD_CODE, USER, fakeService, requestsTo } from "../testing/fakeService";

const bridge = vi.hoisted(() => {
  const invoke = vi.fn(async (..._args: unknown[]): Promise<unknown> => null);
  window.__TORVEL_BRIDGE__ = { invoke, listen: async () => () => {} };
  return { invoke };
});

function open(path = "/") {
  window.history.replaceState(null, "", path);
  render(
    <BrowserRouter future={ROUTER_FUTURE}>
      <App />
    </BrowserRouter>,
  );
}

afterEach(() => {
  cleanup();
  localStorage.clear();
  sessionStorage.clear();
  bridge.invoke.mockClear();
  vi.unstubAllGlobals();
});

describe("inside the desktop shell", () => {
  it("shows the code form and keeps Use code disabled for blank codes", async () => {
    fakeService();
    open();
    const code = await screen.findByLabelText("Sign-in code");
    expect(code).toHaveAttribute("placeholder", "Sign-in code");
    expect(screen.getByText("or with a code")).toBeInTheDocument();
    const use = screen.getByRole("button", { name: "Use code" });
    expect(use).toBeDisabled();
    await userEvent.type(code, "   ");
    expect(use).toBeDisabled();
    const about = screen.getByRole("link", { name: "See what Torvel does" });
    expect(about).not.toHaveAttribute("target");
  });

  it("signs in with a pasted code, trimmed, and lands on the dashboard", async () => {
    const { requests } = fakeService();
    open();
    await userEvent.click(await screen.findByLabelText("Sign-in code"));
    await userEvent.paste(`\n  ${GOOD_CODE} \n`);
    await userEvent.click(screen.getByRole("button", { name: "Use code" }));
    expect(await screen.findByTestId("user-email")).toHaveTextContent(USER.email);
    expect(window.location.pathname).toBe("/dashboard");
    const [exchange] = requestsTo(requests, "/api/v1/torvel/sso/exchange");
    expect(JSON.parse(exchange.body as string)).toEqual({ code: GOOD_CODE });
  });

  it("shows a refused code and keeps it in the field", async () => {
    fakeService();
    open();
    await userEvent.type(await screen.findByLabelText("Sign-in code"), "old-code");
    await userEvent.click(screen.getByRole("button", { name: "Use code" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("This code has expired.");
    expect(screen.getByLabelText("Sign-in code")).toHaveValue("old-code");
  });

  it.each([
    [null, true],
    ["on", true],
    ["off", false],
  ])("applies the stored capture-exclusion preference %j at start (hidden: %s)", async (stored, hidden) => {
    fakeService();
    if (stored !== null) localStorage.setItem("torvel_hidden", stored);
    open();
    await screen.findByLabelText("Sign-in code");
    expect(bridge.invoke).toHaveBeenCalledTimes(1);
    expect(bridge.invoke).toHaveBeenCalledWith("set_hidden", { hidden });
    expect(localStorage.getItem("torvel_hidden")).toBe(hidden ? "on" : "off");
  });

  it("ignores a failing set_hidden and never leaves for the website by itself", async () => {
    bridge.invoke.mockRejectedValueOnce("no window");
    fakeService();
    open("/dashboard");
    expect(await screen.findByRole("region", { name: "Sign in" })).toBeInTheDocument();
    expect(window.location.pathname).toBe("/dashboard");
    expect(sessionStorage.getItem("torvel_sso_tried_at")).toBeNull();
  });
});
