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

export const AnswerCard = memo(function AnswerCard({ answer, latest = false }: { answer: AnswerRecord; latest?: boolean }) {
  return (
    <article className={latest ? "tv-answer latest" : "tv-answer"}>
      <header className="tv-answer-head">
        <div className="tv-answer-question">
          {latest && <span className="tv-pill">Latest</span>}
          <AnswerQuestion answer={answer} className="tv-answer-question-text" />
        </div>
        <CopyAnswerButton text={String(answer.answer ?? "")} />
      </header>
      <AnswerBody answer={String(answer.answer ?? "")} />
    </article>
  );
});
