// The help button: opens the narrated videos in a modal at the chapter that fits the screen. While the
// button is on screen, F1 anywhere opens the modal and Escape closes it.

import { BookOpen, CircleHelp, X } from "lucide-react";
import { useEffect, useId, useRef, useState, type RefObject } from "react";
import { createPortal } from "react-dom";
import { useFocusTrap } from "../shell/useFocusTrap";
import { VideoGuide } from "./VideoGuide";
import "../theme/modal.css";
import "./guide.css";

export interface HelpButtonProps {
  /** The chapter to open on; "welcome" when it is not a chapter id. */
  chapter: string;
  /** Icon only. */
  compact?: boolean;
  /** Opens the full guide; the modal then offers "Full guide". */
  onOpenGuide?: () => void;
}

/** Below this window width the modal's chapter list sits under the video (see guide.css). */
const LIST_UNDER_QUERY = "(max-width: 960px)";

/** Where the chapter list is drawn, following the window's width as it changes. */
function useListUnder(): boolean {
  const query = typeof window.matchMedia === "function" ? window.matchMedia(LIST_UNDER_QUERY) : null;
  const [under, setUnder] = useState(() => query?.matches ?? false);
  useEffect(() => {
    if (!query) return;
    const follow = () => setUnder(query.matches);
    follow();
    query.addEventListener?.("change", follow);
    return () => query.removeEventListener?.("change", follow);
    // The query object is made again each render; its text never changes.
  }, []);
  return under;
}

function HelpModal({
  chapter,
  onClose,
  onOpenGuide,
  opener,
}: {
  chapter: string;
  onClose(): void;
  onOpenGuide?: () => void;
  opener: RefObject<HTMLButtonElement | null>;
}) {
  const headingId = useId();
  const box = useRef<HTMLDivElement>(null);
  const listUnder = useListUnder();
  // Focus goes back to where it was on opening (F1 anywhere), or to the help button when nothing had it.
  const focused = document.activeElement;
  useFocusTrap(box, { returnTo: focused && focused !== document.body ? undefined : opener });
  return createPortal(
    <div
      className="tv-modal-backdrop"
      data-testid="help-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) onClose();
      }}
    >
      <div ref={box} className="tv-modal tv-help-modal" role="dialog" aria-modal="true" aria-labelledby={headingId}>
        <header className="tv-modal-head">
          <span className="tv-modal-icon" aria-hidden="true">
            <CircleHelp size={18} />
          </span>
          <div className="tv-modal-title">
            <h2 id={headingId}>How to use Torvel</h2>
            <p>Short videos with narration. Pick any chapter {listUnder ? "below the video" : "on the right"}.</p>
          </div>
          {onOpenGuide ? (
            <button
              type="button"
              className="tv-btn tv-btn-sm"
              onClick={() => {
                onClose();
                onOpenGuide();
              }}
            >
              <BookOpen size={14} aria-hidden="true" /> Full guide
            </button>
          ) : null}
          <button type="button" className="tv-btn tv-btn-sm tv-btn-icon" aria-label="Close" title="Close" onClick={onClose}>
            <X size={16} aria-hidden="true" />
          </button>
        </header>
        <VideoGuide first={chapter} autoplay inModal />
      </div>
    </div>,
    document.body,
  );
}

export function HelpButton({ chapter, compact = false, onOpenGuide }: HelpButtonProps) {
  const [open, setOpen] = useState(false);
  const button = useRef<HTMLButtonElement>(null);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "F1") {
        event.preventDefault();
        setOpen(true);
      } else if (event.key === "Escape") {
        setOpen(false);
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);

  return (
    <>
      <button
        ref={button}
        type="button"
        className={compact ? "tv-btn tv-btn-sm tv-btn-icon tv-help-btn" : "tv-btn tv-btn-sm tv-help-btn"}
        title="Help: watch how it works (F1)"
        aria-label="Help"
        onClick={() => setOpen(true)}
      >
        <CircleHelp size={15} aria-hidden="true" />
        {compact ? null : " Help"}
      </button>
      {open ? <HelpModal chapter={chapter} onClose={() => setOpen(false)} onOpenGuide={onOpenGuide} opener={button} /> : null}
    </>
  );
}
