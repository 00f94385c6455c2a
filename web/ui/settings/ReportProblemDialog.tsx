// The problem-report dialog: a description, an optional picture of the window (taken before the dialog
// opened, chosen from a file, pasted, or retaken), the system line, and the thank-you view once sent.

import { Bug, Camera, CheckCircle2, ImagePlus, Image as ImageIcon, Send, Trash2, X } from "lucide-react";
import { useEffect, useId, useRef, useState, type ClipboardEvent, type FormEvent, type RefObject } from "react";
import { createPortal } from "react-dom";
import { isDesktopShell } from "../../core/bridge";
import { isServiceError } from "../../core/service/errors";
import { serviceRequest } from "../../core/service/client";
import { useFocusTrap } from "../shell/useFocusTrap";
import {
  DESCRIPTION_TOO_SHORT,
  MAX_DESCRIPTION,
  MIN_DESCRIPTION,
  NOT_AN_IMAGE,
  RETAKE_FAILED,
  SEND_FAILED,
  applicationVersion,
  currentSystemFacts,
  pasteKey,
  pictureProblem,
  readAsDataUrl,
  reportForm,
  systemLine,
  takeWindowPicture,
} from "./report";
import "./settings.css";

/** How long the dialog stays invisible before a retake, so the window is drawn without it. */
export const RETAKE_DELAY_MS = 180;

export interface ReportProblemDialogProps {
  /** The picture taken when the button was pressed, as a data address, or null. */
  initialPicture: string | null;
  /** Where the report was started, e.g. "Dashboard · Settings"; may be empty. */
  page: string;
  /** The control that opened the dialog, focused again when it closes. */
  returnFocusTo?: RefObject<HTMLElement | null>;
  onClose(): void;
}

function sendFailureText(failure: unknown): string {
  // A service failure carries the service's own sentence; a lost connection has nothing worth showing.
  if (isServiceError(failure) && failure.message) return failure.message;
  return SEND_FAILED;
}

export function ReportProblemDialog({ initialPicture, page, returnFocusTo, onClose }: ReportProblemDialogProps) {
  const headingId = useId();
  const [picture, setPicture] = useState<string | null>(initialPicture);
  const [text, setText] = useState("");
  const [sending, setSending] = useState(false);
  const [done, setDone] = useState(false);
  const [error, setError] = useState("");
  const [hiddenForPicture, setHiddenForPicture] = useState(false);
  const [version, setVersion] = useState("");
  const textArea = useRef<HTMLTextAreaElement>(null);
  const chooser = useRef<HTMLInputElement>(null);
  // Read by the key and backdrop handlers, which must see a send that started this very turn.
  const sendingNow = useRef(false);
  const mounted = useRef(true);
  const box = useRef<HTMLDivElement>(null);
  useFocusTrap(box, { initial: textArea, returnTo: returnFocusTo });

  useEffect(() => {
    mounted.current = true;
    applicationVersion().then((v) => mounted.current && setVersion(v));
    return () => {
      mounted.current = false;
    };
  }, []);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (event.key === "Escape" && !sendingNow.current) {
        event.stopPropagation();
        onClose();
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [onClose]);

  const system = systemLine(currentSystemFacts(version));
  const platform = typeof navigator === "undefined" ? "" : navigator.platform ?? "";

  async function addFile(file: File) {
    const problem = pictureProblem(file);
    if (problem) {
      setError(problem);
      return;
    }
    setError("");
    try {
      const address = await readAsDataUrl(file);
      if (mounted.current) setPicture(address);
    } catch {
      if (mounted.current) setError(NOT_AN_IMAGE);
    }
  }

  function onPaste(event: ClipboardEvent<HTMLDivElement>) {
    const items = Array.from(event.clipboardData?.items ?? []);
    const item = items.find((candidate) => candidate.kind === "file" && candidate.type.startsWith("image/"));
    const file = item?.getAsFile();
    if (!file) return; // text goes where it was pasted
    event.preventDefault();
    void addFile(file);
  }

  async function retake() {
    setHiddenForPicture(true);
    await new Promise((resolve) => setTimeout(resolve, RETAKE_DELAY_MS));
    const taken = await takeWindowPicture();
    if (!mounted.current) return;
    setHiddenForPicture(false);
    if (taken) {
      setPicture(taken);
      setError("");
    } else {
      setError(RETAKE_FAILED);
    }
  }

  async function send(event?: FormEvent) {
    event?.preventDefault();
    if (sendingNow.current) return;
    if (text.trim().length < MIN_DESCRIPTION) {
      setError(DESCRIPTION_TOO_SHORT);
      textArea.current?.focus();
      return;
    }
    sendingNow.current = true;
    setSending(true);
    setError("");
    try {
      const form = reportForm({ description: text, picture, system, page, desktop: isDesktopShell });
      await serviceRequest("/api/bug-report", { method: "POST", form });
      if (mounted.current) setDone(true);
    } catch (failure) {
      if (mounted.current) setError(sendFailureText(failure));
    } finally {
      sendingNow.current = false;
      if (mounted.current) setSending(false);
    }
  }

  const close = () => {
    if (!sendingNow.current) onClose();
  };

  const dialog = (
    <div
      className="tv-modal-backdrop"
      style={hiddenForPicture ? { visibility: "hidden" } : undefined}
      data-testid="report-backdrop"
      onMouseDown={(event) => {
        if (event.target === event.currentTarget) close();
      }}
    >
      <div
        ref={box}
        className="tv-modal tv-modal-framed tv-report"
        role="dialog"
        aria-modal="true"
        aria-labelledby={headingId}
        onPaste={done ? undefined : onPaste}
      >
        <header className="tv-modal-head">
          <span className="tv-modal-icon" aria-hidden="true">
            <Bug size={18} />
          </span>
          <div className="tv-modal-title">
            <h2 id={headingId}>Report a problem</h2>
            <p>Goes straight to the Torvel team. We reply by email.</p>
          </div>
          <button
            type="button"
            className="tv-btn tv-btn-sm tv-btn-icon"
            aria-label="Close"
            title="Close"
            disabled={sending}
            onClick={close}
          >
            <X size={16} aria-hidden="true" />
          </button>
        </header>

        {done ? (
          <div className="tv-report-done">
            <CheckCircle2 size={56} className="tv-report-check" aria-hidden="true" />
            <p className="tv-report-thanks">Thank you. Your report was sent.</p>
            <p className="tv-muted">We read every report and will reply to your account email if we need more details.</p>
            <button type="button" className="tv-btn tv-btn-primary" onClick={onClose}>
              Done
            </button>
          </div>
        ) : (
          <form className="tv-report-form" onSubmit={(event) => void send(event)} noValidate>
            <div className="tv-modal-body tv-report-body">
              <div className="tv-report-field">
                <label className="tv-report-label" htmlFor="bug-text">
                  What happened? <span className="tv-report-mark">Required</span>
                </label>
                <textarea
                  id="bug-text"
                  ref={textArea}
                  className="tv-input tv-report-text"
                  rows={5}
                  maxLength={MAX_DESCRIPTION}
                  placeholder="What did you do, what did you expect, and what happened instead?"
                  value={text}
                  onChange={(event) => setText(event.target.value)}
                />
              </div>

              <div className="tv-report-field">
                <span className="tv-report-label">
                  Screenshot <span className="tv-report-mark">{picture ? "Included" : "Optional"}</span>
                </span>
                {picture ? (
                  <div className="tv-report-picture">
                    <img src={picture} alt="Screenshot to send" />
                    <div className="tv-report-picture-actions">
                      {isDesktopShell ? (
                        <button type="button" className="tv-btn tv-btn-sm" onClick={() => void retake()}>
                          <Camera size={14} aria-hidden="true" /> Retake
                        </button>
                      ) : null}
                      <button type="button" className="tv-btn tv-btn-sm" onClick={() => chooser.current?.click()}>
                        <ImageIcon size={14} aria-hidden="true" /> Replace
                      </button>
                      <button type="button" className="tv-btn tv-btn-sm tv-btn-danger" onClick={() => setPicture(null)}>
                        <Trash2 size={14} aria-hidden="true" /> Remove
                      </button>
                    </div>
                  </div>
                ) : (
                  <>
                    <button type="button" className="tv-report-drop" onClick={() => chooser.current?.click()}>
                      <ImagePlus size={22} aria-hidden="true" />
                      <b>Add a screenshot</b>
                      <span>Click to choose an image, or paste one with {pasteKey(platform)}+V.</span>
                    </button>
                    {isDesktopShell ? (
                      <button type="button" className="tv-btn tv-btn-sm tv-report-take" onClick={() => void retake()}>
                        <Camera size={14} aria-hidden="true" /> Take a picture of Torvel
                      </button>
                    ) : null}
                  </>
                )}
                <input
                  ref={chooser}
                  type="file"
                  accept="image/*"
                  hidden
                  data-testid="report-picture-chooser"
                  onChange={(event) => {
                    const file = event.target.files?.[0];
                    // Emptied each time, so choosing the same file again still reports a change.
                    event.target.value = "";
                    if (file) void addFile(file);
                  }}
                />
              </div>

              <p className="tv-report-also">
                Also sent: {system}
                {page ? ` · ${page}` : ""}
              </p>

              {error ? (
                <div className="tv-alert-error" role="alert">
                  {error}
                </div>
              ) : null}
            </div>

            <footer className="tv-modal-foot">
              <button type="button" className="tv-btn" disabled={sending} onClick={close}>
                Cancel
              </button>
              <button type="submit" className="tv-btn tv-btn-primary" disabled={sending}>
                <Send size={14} aria-hidden="true" /> {sending ? "Sending…" : "Send report"}
              </button>
            </footer>
          </form>
        )}
      </div>
    </div>
  );

  return createPortal(dialog, document.body);
}
