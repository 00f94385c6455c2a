// The live screen's switches, in one menu button of the toolbar so that the answers keep the height of
// a small window: Auto-Answer, hidden from screen share (desktop), and whom the microphone hears (browser).
// The menu opens below its button, closes on Escape, on a click outside, and gives focus back.

import { SlidersHorizontal } from "lucide-react";
import { useEffect, useId, useRef, useState, type ReactNode } from "react";

export function LiveOptionsMenu({ summary, children }: { summary: string; children: ReactNode }) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);
  const box = useRef<HTMLDivElement>(null);
  const menuId = useId();

  useEffect(() => {
    if (!open) return;
    box.current?.querySelector<HTMLElement>("input, select, button")?.focus();
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.stopPropagation();
      setOpen(false);
      button.current?.focus();
    };
    const onPointer = (event: PointerEvent) => {
      const target = event.target as Node;
      if (!box.current?.contains(target) && !button.current?.contains(target)) setOpen(false);
    };
    document.addEventListener("keydown", onKey, true);
    document.addEventListener("pointerdown", onPointer, true);
    return () => {
      document.removeEventListener("keydown", onKey, true);
      document.removeEventListener("pointerdown", onPointer, true);
    };
  }, [open]);

  return (
    <div className="tv-live-menu">
      <button
        ref={button}
        type="button"
        className={open ? "tv-btn tv-btn-sm on" : "tv-btn tv-btn-sm"}
        aria-expanded={open}
        aria-controls={open ? menuId : undefined}
        aria-label={`Options: ${summary}`}
        title={summary}
        onClick={() => setOpen((now) => !now)}
      >
        <SlidersHorizontal size={15} aria-hidden="true" />
        <span className="tv-live-wide-label">Options</span>
      </button>
      {open && (
        <div ref={box} id={menuId} className="tv-live-menu-box" role="group" aria-label="Interview options">
          {children}
        </div>
      )}
    </div>
  );
}
