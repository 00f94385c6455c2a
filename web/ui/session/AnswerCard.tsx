import { memo } from "react";
import type { AnswerRecord } from "../../core/service/records";
import { answeredAs, questionLabel, shownPieces } from "./answerPieces";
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

/** "Answered as: …" under the question, when the answer was written for what the line was taken to mean. */
export function AnsweredAs({ answer, className = "tv-answered-as" }: { answer: AnswerRecord; className?: string }) {
  const meant = answeredAs(answer);
  return meant === null ? null : (
    <p className={className}>
      Answered as: <q>{meant}</q>
    </p>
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
          <span>{questionLabel(String(answer.question ?? ""))}</span>
        </div>
        <CopyAnswerButton text={String(answer.answer ?? "")} />
      </header>
      <AnsweredAs answer={answer} />
      <AnswerBody answer={String(answer.answer ?? "")} />
      <AnswerNotice answer={answer} />
    </article>
  );
});
