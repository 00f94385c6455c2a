// The page of one interview ("/history/:id"), where ending an interview lands and History leads: the
// summary by its parts, each question with the answer written for it, and the whole conversation behind
// a disclosure; it can be copied, kept as Markdown, printed or saved as PDF, and deleted.

import { ArrowLeft, Check, Copy, Download, Printer, Trash2 } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { Link, useNavigate, useParams } from "react-router-dom";
import { serviceRequest } from "../../core/service/client";
import type { SessionDetail } from "../../core/service/records";
import { failureText } from "../dashboard/failure";
import { ConfirmDialog } from "../shell/ConfirmDialog";
import { useCopied } from "../shell/useCopied";
import { AnswerBody } from "../session/AnswerCard";
import { ThemedLogo } from "../theme/ThemedLogo";
import { SummarySectionBody } from "./SummarySectionBody";
import { answeredQuestions, conversationLines, markdownFileName, sessionDetails, sessionMarkdown, summarySections } from "./summaryText";
import "./history.css";

export const SUMMARY_PENDING = "The summary is written when the interview ends.";

function download(name: string, text: string) {
  const url = URL.createObjectURL(new Blob([text], { type: "text/markdown;charset=utf-8" }));
  const link = document.createElement("a");
  link.href = url;
  link.download = name;
  document.body.append(link);
  link.click();
  link.remove();
  setTimeout(() => URL.revokeObjectURL(url), 1000);
}

export function SessionSummaryPage() {
  const { id = "" } = useParams();
  const navigate = useNavigate();
  const [detail, setDetail] = useState<SessionDetail | null>(null);
  const [error, setError] = useState("");
  const [deleting, setDeleting] = useState<"no" | "asking" | "busy">("no");
  const [copied, copy] = useCopied();

  useEffect(() => {
    let live = true;
    serviceRequest<SessionDetail>(`/api/sessions/${encodeURIComponent(id)}`)
      .then((answer) => live && setDetail(answer ?? null))
      .catch((failure) => live && setError(failureText(failure, "This interview could not be loaded.")));
    return () => {
      live = false;
    };
  }, [id]);

  // A printed or saved copy holds the whole conversation, which the screen keeps folded.
  useEffect(() => {
    const unfold = () => document.querySelectorAll<HTMLDetailsElement>(".tv-summary-page details").forEach((d) => (d.open = true));
    window.addEventListener("beforeprint", unfold);
    return () => window.removeEventListener("beforeprint", unfold);
  }, []);

  const backToHistory = useCallback(() => navigate("/dashboard", { state: { tab: "history" } }), [navigate]);

  async function remove() {
    setDeleting("busy");
    try {
      await serviceRequest(`/api/sessions/${encodeURIComponent(id)}`, { method: "DELETE" });
      navigate("/dashboard", { state: { tab: "history", notice: "Interview deleted." }, replace: true });
    } catch (failure) {
      setDeleting("no");
      setError(failureText(failure, "The interview could not be deleted."));
    }
  }

  const session = detail?.session;
  const answers = detail?.answers ?? [];
  const lines = detail?.transcripts ?? [];
  const summary = typeof session?.summary_notes === "string" ? session.summary_notes.trim() : "";
  const markdown = session ? sessionMarkdown(session, answers, lines) : "";
  const pairs = answeredQuestions(answers);
  const said = conversationLines(lines);

  return (
    <div className="tv-page tv-summary-page">
      <a className="tv-skip-link" href="#tv-summary-main">
        Skip to the summary
      </a>
      <header className="tv-summary-top tv-no-print">
        <Link to="/dashboard" state={{ tab: "history" }} className="tv-btn tv-btn-sm" onClick={(event) => (event.preventDefault(), backToHistory())}>
          <ArrowLeft size={15} aria-hidden="true" /> History
        </Link>
        <ThemedLogo size={26} />
        {session ? (
          <div className="tv-summary-actions" role="group" aria-label="This interview">
            <button type="button" className="tv-btn tv-btn-sm" onClick={() => copy(markdown)}>
              {copied ? <Check size={15} aria-hidden="true" /> : <Copy size={15} aria-hidden="true" />}
              {copied ? "Copied" : "Copy"}
            </button>
            <button type="button" className="tv-btn tv-btn-sm" onClick={() => download(markdownFileName(session.title), markdown)}>
              <Download size={15} aria-hidden="true" /> Export Markdown
            </button>
            <button type="button" className="tv-btn tv-btn-sm" title="Print, or save as PDF from the print dialog" onClick={() => window.print()}>
              <Printer size={15} aria-hidden="true" /> Print or PDF
            </button>
            <button type="button" className="tv-btn tv-btn-sm tv-btn-danger" onClick={() => setDeleting("asking")}>
              <Trash2 size={15} aria-hidden="true" /> Delete
            </button>
          </div>
        ) : null}
      </header>

      <main id="tv-summary-main" className="tv-summary-main" tabIndex={-1}>
        {error ? (
          <p className="tv-alert-error tv-summary-error" role="alert">
            {error}
          </p>
        ) : null}
        {!session && !error ? <p className="tv-muted">Opening the interview…</p> : null}
        {session ? (
          <>
            <h1 className="tv-summary-title">{session.title}</h1>
            <p className="tv-summary-details">{sessionDetails(session)}</p>

            <section aria-labelledby="tv-summary-notes" className="tv-summary-card">
              <h2 id="tv-summary-notes">Summary</h2>
              {summary ? (
                summarySections(summary).map((section, index) => (
                  <div key={index} className="tv-summary-section">
                    {section.heading ? <h3>{section.heading}</h3> : null}
                    <SummarySectionBody section={section} />
                  </div>
                ))
              ) : (
                <p className="tv-muted">{SUMMARY_PENDING}</p>
              )}
            </section>

            <section aria-labelledby="tv-summary-pairs" className="tv-summary-card">
              <h2 id="tv-summary-pairs">Questions and answers</h2>
              {pairs.length === 0 ? (
                <p className="tv-muted">No answers were written in this interview.</p>
              ) : (
                <ol className="tv-summary-pairs">
                  {pairs.map((pair) => (
                    <li key={pair.id}>
                      <h3>{pair.question || "(no question)"}</h3>
                      {pair.heard ? <p className="tv-summary-heard">Heard: {pair.heard}</p> : null}
                      <AnswerBody answer={pair.answer} />
                    </li>
                  ))}
                </ol>
              )}
            </section>

            <details className="tv-summary-card tv-summary-conversation">
              <summary>
                <h2>Conversation</h2>
                <span className="tv-muted">{said.length === 1 ? "1 line" : `${said.length} lines`}</span>
              </summary>
              {said.length === 0 ? (
                <p className="tv-muted">Nothing was heard in this interview.</p>
              ) : (
                <ol className="tv-summary-lines">
                  {said.map((line) => (
                    <li key={String(line.id)}>
                      <b>{line.speaker === "interviewer" ? "Interviewer" : "You"}:</b> {String(line.message ?? "")}
                    </li>
                  ))}
                </ol>
              )}
            </details>
          </>
        ) : null}
      </main>

      {deleting !== "no" && session ? (
        <ConfirmDialog
          title={`Delete “${session.title}”?`}
          cancelLabel="Keep it"
          confirmLabel={deleting === "busy" ? "Deleting…" : "Delete"}
          danger
          busy={deleting === "busy"}
          onCancel={() => setDeleting("no")}
          onConfirm={() => void remove()}
        >
          <p>Its summary, answers and conversation are removed for good.</p>
        </ConfirmDialog>
      ) : null}
    </div>
  );
}
