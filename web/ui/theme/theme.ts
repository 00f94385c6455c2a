// The page's light and dark looks. The choice ("system", "light", "dark") is stored once per device and
// shared by every window of the origin; the resolved look is published as `data-theme` on the root
// element and announced with the "torvel-theme" window event. theme-boot.js applies the same rules before
// the first paint, so the two must agree for every stored value.

export type ThemeChoice = "system" | "light" | "dark";
export type ResolvedTheme = "light" | "dark";

export const THEME_KEY = "torvel.theme";
export const THEME_EVENT = "torvel-theme";
const LIGHT_QUERY = "(prefers-color-scheme: light)";

// A choice made in this window that storage refused to keep. It applies here until the page reloads or
// another window stores a choice of its own.
let unsavedChoice: ThemeChoice | undefined;

function isChoice(value: unknown): value is ThemeChoice {
  return value === "system" || value === "light" || value === "dark";
}

/** The stored choice; "system" when absent, unreadable or not one of the three. */
export function readThemeChoice(): ThemeChoice {
  if (unsavedChoice !== undefined) return unsavedChoice;
  try {
    const stored = globalThis.localStorage?.getItem(THEME_KEY);
    return isChoice(stored) ? stored : "system";
  } catch {
    return "system";
  }
}

function systemPrefersLight(): boolean {
  try {
    return typeof globalThis.matchMedia === "function" && globalThis.matchMedia(LIGHT_QUERY).matches;
  } catch {
    return false;
  }
}

/** "light" or "dark" for a choice; any value other than "light" or "dark" follows the system. */
export function resolveTheme(choice: string = readThemeChoice()): ResolvedTheme {
  if (choice === "light" || choice === "dark") return choice;
  return systemPrefersLight() ? "light" : "dark";
}

/** Resolves the stored choice, publishes it on the root element and announces it. */
export function applyTheme(): ResolvedTheme {
  const theme = resolveTheme();
  document.documentElement.setAttribute("data-theme", theme);
  window.dispatchEvent(new CustomEvent<ResolvedTheme>(THEME_EVENT, { detail: theme }));
  return theme;
}

/** Stores the choice and applies it. Storage that refuses the write still changes this window's look. */
export function setThemeChoice(choice: ThemeChoice): ResolvedTheme {
  try {
    globalThis.localStorage.setItem(THEME_KEY, choice);
    unsavedChoice = undefined;
  } catch {
    unsavedChoice = choice;
  }
  return applyTheme();
}

let stopFollowing: (() => void) | undefined;

/**
 * Applies the look and keeps it current: the system's preference while the choice is "system", and
 * choices that other windows store. Called once at page start; a second call changes nothing.
 */
export function startThemeFollowing(): () => void {
  if (stopFollowing) return stopFollowing;
  applyTheme();

  const onSystemChange = () => {
    if (readThemeChoice() === "system") applyTheme();
  };
  // Storage events only arrive for changes made by other windows of the same origin.
  const onStorage = (event: StorageEvent) => {
    if (event.key !== THEME_KEY && event.key !== null) return;
    unsavedChoice = undefined;
    applyTheme();
  };

  let query: MediaQueryList | undefined;
  try {
    query = typeof globalThis.matchMedia === "function" ? globalThis.matchMedia(LIGHT_QUERY) : undefined;
  } catch {
    query = undefined;
  }
  query?.addEventListener?.("change", onSystemChange);
  window.addEventListener("storage", onStorage);

  stopFollowing = () => {
    query?.removeEventListener?.("change", onSystemChange);
    window.removeEventListener("storage", onStorage);
    stopFollowing = undefined;
  };
  return stopFollowing;
}

/** Subscribes to every applied look; gives the operation that ends the subscription. */
export function onThemeChange(handler: (theme: ResolvedTheme) => void): () => void {
  const listener = (event: Event) => handler((event as CustomEvent<ResolvedTheme>).detail);
  window.addEventListener(THEME_EVENT, listener);
  return () => window.removeEventListener(THEME_EVENT, listener);
}
