// The page of the always-on-top answers window ("/panel/:id"): the newest answer, large, and the last
// line heard. It only reads the session and never changes it: from the session's event stream, where the
// service has one, and otherwise every 2 s while the window is visible.

import { Check, Copy, Eye, MessageSquareText, X } from "lucide-react";
import { useEffect, useState } from "react";
import { useParams } from "react-router-dom";
import { invoke, isDesktopShell } from "../../core/bridge";
import { failureText } from "../../core/live/LiveSession";
import { detailWithEvents, isClosed } from "../../core/live/merge";
import { SessionFeed } from "../../core/live/sessionFeed";
import { normaliseSession } from "../../core/service/routes";
import { serviceRequest } from "../../core/service/client";
import type { SessionDetail } from "../../core/service/records";
import { ThemedLogo } from "../theme/ThemedLogo";
import { AnswerBody, AnswerNotice, AnswerQuestion, WritingMark, answerClasses } from "../session/AnswerCard";
import { repeatsQuestion } from "../session/answerPieces";
import { useCopied } from "../shell/useCopied";
import { lastLine, newestAnswer } from "./newestAnswer";
import "../session/live.css";
import "./panel.css";

export const PANEL_POLL_MS = 2000;

/**
 * Reads the session at once; then follows its event stream while it is open, and reads it again every
 * 2 s while the stream is down, skipping reads while the document is hidden.
 */
function usePanelReads(sessionId: string) {
  const [detail, setDetail] = useState<SessionDetail>();
  const [error, setError] = useState("");

  useEffect(() => {
    let closed = false;
    let cursor: string | undefined;
    const feed = new SessionFeed(sessionId, {
      events: (events) => {
        const normalised = events.map((event) =>
          event.kind === "session" ? { ...event, session: normaliseSession(event.session) ?? event.session } : event,
        );
        setDetail((held) => (held ? detailWithEvents(held, normalised) : held));
        setError("");
      },
      cursor: () => cursor,
      advance: (next) => {
        cursor = next;
      },
      live: (on) => {
        if (closed) return;
        if (!on) void read();
        else setError("");
      },
    });
    const read = async () => {
      try {
        const next = await serviceRequest<SessionDetail>(`/api/sessions/${sessionId}`);
        if (closed) return;
        setDetail(next);
        setError("");
        cursor = typeof next?.cursor === "string" ? next.cursor : undefined;
        if (next?.session) feed.want(!isClosed(next.session) && next.session.expired !== true);
      } catch (failure) {
        if (!closed) setError(failureText(failure));
      }
    };
    void read();
    const timer = setInterval(() => {
      if (document.visibilityState !== "hidden" && !feed.live) void read();
    }, PANEL_POLL_MS);
    return () => {
      closed = true;
      feed.stop();
      clearInterval(timer);
    };
  }, [sessionId]);

  return { detail, error };
}

/** Closes the answers window through the desktop shell; a browser closes its own window or tab instead. */
export async function closePanelWindow(): Promise<void> {
  try {
    await invoke("close_panel");
  } catch {
    window.close();
  }
}

/** False where the system cannot keep this window out of screen shares; true until the shell says so. */
function useCanHide(): boolean {
  const [canHide, setCanHide] = useState(true);
  useEffect(() => {
    if (!isDesktopShell) return;
    invoke<unknown>("capture_exclusion_supported")
      .then((answer) => setCanHide(answer !== false))
      .catch(() => {});
  }, []);
  return canHide;
}

export function PanelPage() {
  const { id = "" } = useParams();
  const canHide = useCanHide();
  const { detail, error } = usePanelReads(id);
  const [copied, copy] = useCopied();
  const answer = newestAnswer(detail?.answers);
  const line = lastLine(detail?.transcripts);
  const title = typeof detail?.session?.title === "string" ? detail.session.title : "";

  return (
    <main className="tv-page tv-float">
      <header className="tv-float-head">
        <ThemedLogo size={22} />
        <strong>Torvel</strong>
        <span className="tv-float-title">{title}</span>
        <button
          type="button"
          className="tv-btn tv-btn-icon tv-btn-sm"
          title="Close the panel"
          aria-label="Close the panel"
          onClick={() => void closePanelWindow()}
        >
          <X size={14} aria-hidden="true" />
        </button>
      </header>

      {!canHide && (
        // The window floats over the meeting: the user must know that a screen share shows it.
        <p className="tv-float-visible" data-testid="panel-visible-note">
          <Eye size={13} aria-hidden="true" /> Shows in screen shares: this system cannot hide windows.
        </p>
      )}

      {error !== "" && (
        <div className="tv-alert-error tv-float-error" role="alert">
          {error}
        </div>
      )}

      {line && !(answer && repeatsQuestion(String(line.message ?? ""), answer)) && (
        <p className="tv-float-heard">
          <b>{line.speaker === "interviewer" ? "Interviewer" : "You"}:</b> {String(line.message ?? "")}
        </p>
      )}

      <div className="tv-float-body">
        {answer ? (
          <>
            <WritingMark answer={answer} />
            <AnswerQuestion answer={answer} className="tv-float-question" />
            <div className={answerClasses("tv-float-answer-wrap", answer)} aria-busy={answer.state === "writing" || undefined}>
              <AnswerBody answer={String(answer.answer ?? "")} className="tv-answer-body tv-float-answer" />
              <AnswerNotice answer={answer} />
            </div>
          </>
        ) : (
          <p className="tv-float-empty">
            <MessageSquareText size={22} aria-hidden="true" />
            The next answer appears here.
          </p>
        )}
      </div>

      {answer && (
        <footer className="tv-float-foot">
          <button type="button" className="tv-btn tv-btn-outline tv-btn-block" onClick={() => copy(String(answer.answer ?? ""))}>
            {copied ? <Check size={16} aria-hidden="true" /> : <Copy size={16} aria-hidden="true" />}
            {copied ? "Copied" : "Copy answer"}
          </button>
        </footer>
      )}
    </main>
  );
}
