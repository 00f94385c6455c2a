import { memo } from "react";
import type { AnswerRecord } from "../../core/service/records";
import { questionParts, shownPieces } from "./answerPieces";
import { CopyAnswerButton } from "./CopyAnswerButton";

/** The answer's pieces: code as preformatted blocks, text as paragraphs. */
export function AnswerBody({ answer, className = "tv-answer-body" }: { answer: string; className?: string }) {
  return (
    <div className={className}>
      {shownPieces(answer).map((piece, index) =>
        piece.kind === "code" ? (
          <pre key={index} className="tv-code">
            <code>{piece.text}</code>
          </pre>
        ) : (
          <p key={index}>{piece.text}</p>
        ),
      )}
    </div>
  );
}

/** The question an answer was written for, with the words heard behind a disclosure when they differ. */
export function AnswerQuestion({ answer, className }: { answer: AnswerRecord; className?: string }) {
  const { shown, heard } = questionParts(answer);
  return (
    <div className={className}>
      <span>{shown}</span>
      {heard !== undefined && (
        <details className="tv-answer-heard">
          <summary>What was heard</summary>
          <span>{heard}</span>
        </details>
      )}
    </div>
  );
}

/** The mark of an answer whose words are still arriving. */
export function WritingMark({ answer }: { answer: AnswerRecord }) {
  return answer.state === "writing" ? <span className="tv-pill tv-pill-writing">Writing…</span> : null;
}

/** Why an answer stopped part-way, or that the built-in engine wrote it instead. */
export function AnswerNotice({ answer }: { answer: AnswerRecord }) {
  if (typeof answer.notice !== "string" || answer.notice === "") return null;
  return (
    <p className="tv-answer-notice" role="note">
      {answer.notice}
    </p>
  );
}

/** The card's classes: an answer being written, or one stopped part-way, looks so. */
export function answerClasses(base: string, answer: AnswerRecord): string {
  if (answer.state === "writing") return `${base} writing`;
  if (answer.state === "failed") return `${base} stopped`;
  return base;
}

export const AnswerCard = memo(function AnswerCard({ answer, latest = false }: { answer: AnswerRecord; latest?: boolean }) {
  const writing = answer.state === "writing";
  return (
    <article className={answerClasses(latest ? "tv-answer latest" : "tv-answer", answer)} aria-busy={writing || undefined}>
      <header className="tv-answer-head">
        <div className="tv-answer-question">
          {latest && <span className="tv-pill">Latest</span>}
          <WritingMark answer={answer} />
          <AnswerQuestion answer={answer} className="tv-answer-question-text" />
        </div>
        <CopyAnswerButton text={String(answer.answer ?? "")} />
      </header>
      <AnswerBody answer={String(answer.answer ?? "")} />
      <AnswerNotice answer={answer} />
    </article>
  );
});
