import { act, cleanup, render, screen } from "@testing-library/react";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ThemedLogo } from "./ThemedLogo";
import { THEME_KEY, setThemeChoice } from "./theme";

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.unstubAllGlobals();
});

describe("ThemedLogo", () => {
  it("draws the variant of the current look and switches with it", () => {
    vi.stubGlobal("matchMedia", () => ({ matches: true, addEventListener() {}, removeEventListener() {} }));
    render(<ThemedLogo alt="Torvel" className="brand" />);
    const logo = screen.getByRole("img", { name: "Torvel" });
    expect(logo).toHaveAttribute("src", "/torvel.svg");
    expect(logo).toHaveAttribute("width", "34");
    expect(logo).toHaveAttribute("height", "34");
    expect(logo).toHaveAttribute("draggable", "false");
    expect(logo).toHaveClass("tv-logo", "brand");
    act(() => void setThemeChoice("dark"));
    expect(logo).toHaveAttribute("src", "/torvel-dark.svg");
    expect(localStorage.getItem(THEME_KEY)).toBe("dark");
  });
});
