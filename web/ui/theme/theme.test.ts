import { readFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import {
  THEME_EVENT,
  THEME_KEY,
  applyTheme,
  readThemeChoice,
  resolveTheme,
  setThemeChoice,
  startThemeFollowing,
} from "./theme";

// A controllable "(prefers-color-scheme: light)" query.
function systemLook(light: boolean) {
  const listeners = new Set<() => void>();
  const query = {
    get matches() {
      return light;
    },
    addEventListener: (_: string, listener: () => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: () => void) => listeners.delete(listener),
  };
  vi.stubGlobal("matchMedia", vi.fn(() => query));
  return {
    switchTo(next: boolean) {
      light = next;
      listeners.forEach((listener) => listener());
    },
  };
}

const rootTheme = () => document.documentElement.getAttribute("data-theme");
let stop: (() => void) | undefined;

beforeEach(() => {
  document.documentElement.removeAttribute("data-theme");
  document.documentElement.style.backgroundColor = "";
});

afterEach(() => {
  stop?.();
  stop = undefined;
  localStorage.clear();
  vi.restoreAllMocks();
  vi.unstubAllGlobals();
});

describe("resolving the look", () => {
  const bootScript = readFileSync(join(import.meta.dirname, "../../public/theme-boot.js"), "utf8");

  // The boot script paints before the page code runs; both must agree for every stored value.
  it.each([
    [null, true, "light"],
    [null, false, "dark"],
    ["system", true, "light"],
    ["system", false, "dark"],
    ["light", false, "light"],
    ["dark", true, "dark"],
    ["sepia", true, "light"],
    ["sepia", false, "dark"],
  ])("stored %j on a %s-light system resolves to %s in the boot script and the page", (stored, light, expected) => {
    systemLook(light);
    if (stored !== null) localStorage.setItem(THEME_KEY, stored);
    new Function(bootScript)();
    expect(rootTheme()).toBe(expected);
    expect(document.documentElement.style.backgroundColor).toBe(expected === "light" ? "rgb(244, 247, 251)" : "rgb(2, 9, 38)");
    expect(resolveTheme()).toBe(expected);
  });

  it("treats unreadable storage as system, and a page without the query as dark", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(readThemeChoice()).toBe("system");
    vi.stubGlobal("matchMedia", undefined);
    expect(resolveTheme()).toBe("dark");
  });
});

describe("applying and following", () => {
  it("publishes the look on the root and announces it", () => {
    systemLook(true);
    const seen: unknown[] = [];
    window.addEventListener(THEME_EVENT, (event) => seen.push((event as CustomEvent).detail), { once: true });
    expect(applyTheme()).toBe("light");
    expect(rootTheme()).toBe("light");
    expect(seen).toEqual(["light"]);
  });

  it("follows the system only while the choice is system", () => {
    const system = systemLook(true);
    stop = startThemeFollowing();
    expect(rootTheme()).toBe("light");
    system.switchTo(false);
    expect(rootTheme()).toBe("dark");
    setThemeChoice("light");
    system.switchTo(true);
    system.switchTo(false);
    expect(rootTheme()).toBe("light");
  });

  it("applies a choice stored by another window", () => {
    systemLook(false);
    stop = startThemeFollowing();
    expect(rootTheme()).toBe("dark");
    localStorage.setItem(THEME_KEY, "light");
    window.dispatchEvent(new StorageEvent("storage", { key: THEME_KEY, newValue: "light" }));
    expect(rootTheme()).toBe("light");
    window.dispatchEvent(new StorageEvent("storage", { key: "torvel_tokens_v2" }));
    expect(rootTheme()).toBe("light");
  });

  it("still applies a choice in this window when storage refuses the write", () => {
    systemLook(false);
    stop = startThemeFollowing();
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    expect(setThemeChoice("light")).toBe("light");
    expect(rootTheme()).toBe("light");
    expect(readThemeChoice()).toBe("light");
    expect(localStorage.getItem(THEME_KEY)).toBeNull();
  });
});
