// Keeps keyboard focus inside an open dialog: focus moves in when it opens, Tab and Shift+Tab wrap around
// its controls, and when it closes focus goes back to the control that opened it.

import { useEffect, type RefObject } from "react";

const FOCUSABLE = [
  "a[href]",
  "button:not([disabled])",
  "input:not([disabled]):not([type='hidden'])",
  "select:not([disabled])",
  "textarea:not([disabled])",
  "[tabindex]:not([tabindex='-1'])",
].join(",");

function focusables(container: HTMLElement): HTMLElement[] {
  return Array.from(container.querySelectorAll<HTMLElement>(FOCUSABLE)).filter((element) => !element.closest("[hidden]"));
}

export interface FocusTrapOptions {
  /** Focused first when the dialog opens; otherwise its first control. */
  initial?: RefObject<HTMLElement | null>;
  /** Given focus back on close; otherwise whatever had focus when the dialog opened. */
  returnTo?: RefObject<HTMLElement | null>;
}

export function useFocusTrap(container: RefObject<HTMLElement | null>, options: FocusTrapOptions = {}) {
  const { initial, returnTo } = options;
  useEffect(() => {
    const opener = returnTo?.current ?? (document.activeElement instanceof HTMLElement ? document.activeElement : null);
    const box = container.current;
    if (box && !box.contains(document.activeElement)) {
      const first = initial?.current ?? focusables(box)[0];
      if (first) first.focus();
      else {
        if (!box.hasAttribute("tabindex")) box.tabIndex = -1;
        box.focus();
      }
    }

    const onKey = (event: KeyboardEvent) => {
      const root = container.current;
      if (event.key !== "Tab" || !root) return;
      const list = focusables(root);
      if (list.length === 0) {
        event.preventDefault();
        return;
      }
      const first = list[0];
      const last = list[list.length - 1];
      const active = document.activeElement;
      const inside = active instanceof HTMLElement && root.contains(active);
      if (event.shiftKey && (!inside || active === first || active === root)) {
        event.preventDefault();
        last.focus();
      } else if (!event.shiftKey && (!inside || active === last)) {
        event.preventDefault();
        first.focus();
      }
    };
    document.addEventListener("keydown", onKey, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      if (opener && opener.isConnected && opener !== document.body) opener.focus();
    };
    // Taken once per opening: the refs point at the same elements for the dialog's whole life.
  }, []);
}
