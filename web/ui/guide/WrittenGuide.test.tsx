// The written guide and the guide page: the toggle, the table of contents, narrow and wide pictures, the
// lightbox, and the page's way back.
import { cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ROUTER_FUTURE } from "../App";
import { GuidePage } from "./GuidePage";
import { GuideView } from "./GuideView";
import { WrittenGuide } from "./WrittenGuide";

// Typing and clicking through a whole dialog takes a few seconds on a loaded 2-core machine.
vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
});

function step(id: string): HTMLElement {
  return document.getElementById(id)!;
}

describe("written guide", () => {
  it("is behind a toggle under the videos, closed at first", async () => {
    render(<GuideView />);
    expect(screen.getByRole("region", { name: "Video guides" })).toBeInTheDocument();
    const toggle = screen.getByRole("button", {
      name: "Prefer reading? Open the written guide, with the Chrome extension and phone steps",
    });
    expect(toggle).toHaveAttribute("aria-expanded", "false");
    expect(screen.queryByRole("navigation", { name: "Guide sections" })).toBeNull();
    await userEvent.click(toggle);
    expect(toggle).toHaveAccessibleName("Hide the written guide");
    expect(screen.getByRole("navigation", { name: "Guide sections" })).toBeInTheDocument();
    await userEvent.click(toggle);
    expect(screen.queryByRole("navigation", { name: "Guide sections" })).toBeNull();
  });

  it("lists every step and the tips in its table of contents, each linked to its card", () => {
    render(<WrittenGuide />);
    const toc = screen.getByRole("navigation", { name: "Guide sections" });
    const links = within(toc).getAllByRole("link");
    expect(links.map((link) => [link.textContent, link.getAttribute("href")])).toEqual([
      ["1Sign in", "#sign-in"],
      ["2Set up your interview", "#set-up"],
      ["3Check your sound", "#sound"],
      ["4During the interview", "#live"],
      ["5Small window and floating panel", "#small"],
      ["6After the interview", "#after"],
      ["7Using the Chrome extension", "#chrome"],
      ["8On your phone (Android and iPhone)", "#phone"],
      ["Tips", "#tips"],
    ]);
    for (const link of links) expect(step(link.getAttribute("href")!.slice(1))).not.toBeNull();

    const scrolled: string[] = [];
    Element.prototype.scrollIntoView = function (this: Element) {
      scrolled.push(this.id);
    };
    try {
      fireEvent.click(within(toc).getByRole("link", { name: /Tips/ }));
    } finally {
      delete (Element.prototype as Partial<Element>).scrollIntoView;
    }
    expect(scrolled).toEqual(["tips"]);
  });

  it("shows narrow pictures beside their points and wide ones across the card", () => {
    render(<WrittenGuide />);
    const layout = (id: string, picture: string) =>
      step(id).querySelector(`[data-picture="${picture}"]`)?.classList.contains("beside") ? "beside" : "across";
    expect(layout("sign-in", "signin")).toBe("beside");
    expect(layout("chrome", "ext")).toBe("beside");
    expect(layout("set-up", "home")).toBe("across");
    expect(layout("live", "session")).toBe("across");
    expect(layout("small", "small")).toBe("across");
    expect(layout("small", "panel")).toBe("beside");

    const home = within(step("set-up")).getByRole("img", { name: "Torvel home screen with the interview form" });
    expect(home).toHaveAttribute("src", "/guide/home.webp");
    expect(home).toHaveAttribute("loading", "lazy");
    expect(within(step("set-up")).getByText("2 minutes")).toHaveClass("tv-pill");
    expect(within(step("small")).queryByText(/^\d+ (seconds|minutes)$/)).toBeNull();
    expect(within(step("set-up")).getAllByRole("listitem")).toHaveLength(8);
    expect(within(step("sound")).getAllByRole("listitem")).toHaveLength(5);
    expect(within(step("sound")).queryByRole("img")).toBeNull();
    expect(within(step("phone")).getAllByRole("listitem")).toHaveLength(5);
    expect(within(step("tips")).getAllByRole("listitem")).toHaveLength(4);
  });

  it("enlarges a picture in a lightbox named by it, closed by any click", async () => {
    render(<WrittenGuide />);
    const shot = within(step("after")).getByTitle("Click to enlarge");
    await userEvent.click(shot);
    const box = screen.getByRole("dialog", { name: "History list with Rejoin and Summary buttons" });
    expect(within(box).getByRole("img")).toHaveAttribute("src", "/guide/history.webp");
    await userEvent.click(within(box).getByRole("img"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});

describe("guide page", () => {
  it("shows its bar and the guide, and goes back to the dashboard", async () => {
    render(
      <MemoryRouter initialEntries={["/guide"]} future={ROUTER_FUTURE}>
        <Routes>
          <Route path="/guide" element={<GuidePage />} />
          <Route path="/dashboard" element={<p>dashboard</p>} />
        </Routes>
      </MemoryRouter>,
    );
    expect(screen.getByText("How to use Torvel")).toBeInTheDocument();
    expect(screen.getByText("Short narrated videos for your first interview")).toBeInTheDocument();
    expect(screen.getByRole("region", { name: "Video guides" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Back" }));
    expect(screen.getByText("dashboard")).toBeInTheDocument();
  });
});
