import { fireEvent, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { LinkFailureNotice } from "./LinkFailureNotice";
import { externalAddress, installLinkInterceptor } from "./linkInterceptor";

function link(href: string, inApp = false): HTMLAnchorElement {
  const a = document.createElement("a");
  a.setAttribute("href", href);
  if (inApp) a.setAttribute("data-in-app", "");
  return a;
}

describe("externalAddress", () => {
  const page = "torvel://localhost/dashboard";
  it.each([
    ["https://veridane.example/torvel", "https://veridane.example/torvel"],
    ["http://localhost:8710/torvel?x=1", "http://localhost:8710/torvel?x=1"],
    ["//cdn.example/a", undefined], // inherits the page's own scheme
    ["/dashboard", undefined],
    ["guide", undefined],
    ["#top", undefined],
    ["mailto:help@veridane.example", undefined],
    ["tel:+441234", undefined],
    ["javascript:alert(1)", undefined],
  ])("%s from the desktop page → %s", (href, expected) => {
    expect(externalAddress(link(href), page)).toBe(expected);
  });

  it("leaves links marked data-in-app to the web view", () => {
    expect(externalAddress(link("https://veridane.example/torvel/connect", true), page)).toBeUndefined();
  });

  it("treats the page's own http origin as inside and other ports as outside", () => {
    expect(externalAddress(link("http://localhost:5000/dashboard"), "http://localhost:5000/")).toBeUndefined();
    expect(externalAddress(link("http://localhost:5001/dashboard"), "http://localhost:5000/")).toBe(
      "http://localhost:5001/dashboard",
    );
  });
});

describe("installLinkInterceptor", () => {
  let remove: (() => void) | undefined;
  afterEach(() => {
    remove?.();
    document.body.innerHTML = "";
    vi.restoreAllMocks();
  });

  it("sends a click on another site to the system browser before any screen handler sees it", async () => {
    const openExternal = vi.fn().mockResolvedValue(null);
    remove = installLinkInterceptor({ openExternal });
    const a = link("https://veridane.example/torvel");
    a.innerHTML = "<span>See <b>what</b></span>";
    document.body.append(a);
    let preventedBeforeScreen: boolean | undefined;
    a.addEventListener("click", (event) => (preventedBeforeScreen = event.defaultPrevented));

    a.querySelector("b")!.click();
    await Promise.resolve();
    expect(preventedBeforeScreen).toBe(true);
    expect(openExternal).toHaveBeenCalledWith("https://veridane.example/torvel");
  });

  it.each([["/dashboard", false], ["https://veridane.example/torvel/connect", true]])(
    "leaves %s (in app: %s) to the web view",
    (href, inApp) => {
      const openExternal = vi.fn();
      remove = installLinkInterceptor({ openExternal });
      const a = link(href, inApp);
      document.body.append(a);
      const event = new MouseEvent("click", { bubbles: true, cancelable: true });
      a.dispatchEvent(event);
      expect(event.defaultPrevented).toBe(false);
      expect(openExternal).not.toHaveBeenCalled();
    },
  );

  it("tells the user when the system opens nothing, with the address to copy", async () => {
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    render(<LinkFailureNotice />);
    remove = installLinkInterceptor({ openExternal: () => Promise.reject("no handler") });
    const a = link("https://veridane.example/torvel/cvs");
    document.body.append(a);
    a.click();
    const alert = await screen.findByRole("alert");
    expect(alert.textContent).toContain("No browser opened for this address");
    expect(screen.getByRole<HTMLInputElement>("textbox", { name: "Address to open" }).value).toBe(
      "https://veridane.example/torvel/cvs",
    );
    expect(error).toHaveBeenCalledWith("Could not open link:", "no handler");
    expect(window.location.pathname).toBe("/");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
