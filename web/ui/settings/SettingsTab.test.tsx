// The settings tab: the theme tiles as a radio group that store and apply the choice, and the help rows.
import { cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { THEME_KEY } from "../theme/theme";
import { SettingsTab } from "./SettingsTab";

// Typing and clicking through a whole dialog takes a few seconds on a loaded 2-core machine.
vi.setConfig({ testTimeout: 30_000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  document.documentElement.removeAttribute("data-theme");
});

describe("settings tab", () => {
  it("marks the stored choice and stores and applies each press at once", async () => {
    localStorage.setItem(THEME_KEY, "dark");
    const seen: string[] = [];
    const onTheme = (event: Event) => seen.push((event as CustomEvent).detail);
    window.addEventListener("torvel-theme", onTheme);
    render(<SettingsTab onOpenGuide={() => {}} />);

    const group = screen.getByRole("radiogroup", { name: "Theme" });
    const tiles = within(group).getAllByRole("radio");
    expect(tiles.map((tile) => tile.textContent)).toEqual([
      "SystemFollows your computer",
      "LightBright and clear",
      "DarkEasy on the eyes",
    ]);
    expect(within(group).getByRole("radio", { name: /Dark/ })).toHaveAttribute("aria-checked", "true");

    await userEvent.click(within(group).getByRole("radio", { name: /Light/ }));
    expect(localStorage.getItem(THEME_KEY)).toBe("light");
    expect(document.documentElement.getAttribute("data-theme")).toBe("light");
    expect(within(group).getByRole("radio", { name: /Light/ })).toHaveAttribute("aria-checked", "true");
    expect(within(group).getByRole("radio", { name: /Dark/ })).toHaveAttribute("aria-checked", "false");

    // Arrow keys move the choice, wrapping round.
    await userEvent.keyboard("{ArrowRight}");
    expect(within(group).getByRole("radio", { name: /Dark/ })).toHaveFocus();
    await userEvent.keyboard("{ArrowRight}");
    expect(localStorage.getItem(THEME_KEY)).toBe("system");
    expect(within(group).getByRole("radio", { name: /System/ })).toHaveAttribute("aria-checked", "true");
    window.removeEventListener("torvel-theme", onTheme);
    expect(seen).toEqual(["light", "dark", "dark"]); // "system" resolves to dark where the system cannot say
  });

  it("offers a report button for the settings page and opens the guide", async () => {
    const onOpenGuide = vi.fn();
    render(<SettingsTab onOpenGuide={onOpenGuide} />);
    expect(screen.getByRole("heading", { name: "Appearance" })).toBeInTheDocument();
    expect(screen.getByText("Applies to every Torvel window on this device")).toBeInTheDocument();
    expect(screen.getByText("Sends a screenshot and your note to the Torvel team")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Open" }));
    expect(onOpenGuide).toHaveBeenCalledTimes(1);
    await userEvent.click(screen.getByRole("button", { name: /^Report$/ }));
    const dialog = await screen.findByRole("dialog", { name: "Report a problem" });
    expect(within(dialog).getByText(/^Also sent:/)).toHaveTextContent(/ · Dashboard · Settings$/);
  });
});
