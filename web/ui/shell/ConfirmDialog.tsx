// A small question before a step that cannot be undone or that the user may not mean: the safe choice
// has focus, Escape takes it, and the dialog keeps keyboard focus until it is answered.

import { useEffect, useId, useRef, type ReactNode } from "react";
import { createPortal } from "react-dom";
import { useFocusTrap } from "./useFocusTrap";
import "../theme/modal.css";

export interface ConfirmDialogProps {
  title: string;
  /** One or two sentences under the title. */
  children?: ReactNode;
  /** The safe choice, focused when the dialog opens; Escape chooses it too. */
  cancelLabel: string;
  confirmLabel: ReactNode;
  /** Shows the confirming button in the danger colour. */
  danger?: boolean;
  busy?: boolean;
  onCancel(): void;
  onConfirm(): void;
}

export function ConfirmDialog({ title, children, cancelLabel, confirmLabel, danger, busy, onCancel, onConfirm }: ConfirmDialogProps) {
  const box = useRef<HTMLDivElement>(null);
  const cancel = useRef<HTMLButtonElement>(null);
  const titleId = useId();
  const textId = useId();
  useFocusTrap(box, { initial: cancel });

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      event.preventDefault();
      event.stopPropagation();
      onCancel();
    };
    document.addEventListener("keydown", onKey, true);
    return () => document.removeEventListener("keydown", onKey, true);
  }, [onCancel]);

  return createPortal(
    <div className="tv-modal-backdrop" onMouseDown={(event) => event.target === event.currentTarget && onCancel()}>
      <div
        ref={box}
        className="tv-modal tv-modal-framed tv-confirm"
        role="alertdialog"
        aria-modal="true"
        aria-labelledby={titleId}
        aria-describedby={children ? textId : undefined}
      >
        <div className="tv-modal-body">
          <h2 id={titleId} className="tv-confirm-title">
            {title}
          </h2>
          {children ? (
            <div id={textId} className="tv-confirm-text">
              {children}
            </div>
          ) : null}
        </div>
        <div className="tv-modal-foot">
          <button type="button" ref={cancel} className="tv-btn" onClick={onCancel}>
            {cancelLabel}
          </button>
          <button
            type="button"
            className={danger ? "tv-btn tv-btn-live" : "tv-btn tv-btn-primary"}
            disabled={busy}
            onClick={onConfirm}
          >
            {confirmLabel}
          </button>
        </div>
      </div>
    </div>,
    document.body,
  );
}
