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

export const AnswerCard = memo(function AnswerCard({ answer, latest = false }: { answer: AnswerRecord; latest?: boolean }) {
  return (
    <article className={latest ? "tv-answer latest" : "tv-answer"}>
      <header className="tv-answer-head">
        <div className="tv-answer-question">
          {latest && <span className="tv-pill">Latest</span>}
          <span>{questionLabel(String(answer.question ?? ""))}</span>
        </div>
        <CopyAnswerButton text={String(answer.answer ?? "")} />
      </header>
      <AnsweredAs answer={answer} />
      <AnswerBody answer={String(answer.answer ?? "")} />
    </article>
  );
});
