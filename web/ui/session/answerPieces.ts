// An answer cut into text and code pieces. A code block opens with three backticks (anything after them
// on that line, such as a language tag, is dropped), continues after the line break, and ends at the next
// three backticks. Backticks without that line break, or an opening with no closing, stay in the text.

export interface AnswerPiece {
  kind: "text" | "code";
  text: string;
}

const CODE_BLOCK = /```[^\n]*\n([\s\S]*?)```/g;

/** The pieces in order, alternating text, code, text, …, text (text pieces may be empty). */
export function splitAnswer(answer: string): AnswerPiece[] {
  const pieces: AnswerPiece[] = [];
  let from = 0;
  for (const match of answer.matchAll(CODE_BLOCK)) {
    pieces.push({ kind: "text", text: answer.slice(from, match.index) });
    pieces.push({ kind: "code", text: match[1] });
    from = match.index! + match[0].length;
  }
  pieces.push({ kind: "text", text: answer.slice(from) });
  return pieces;
}

/** What is shown: code pieces unchanged, text pieces trimmed and left out when empty. */
export function shownPieces(answer: string): AnswerPiece[] {
  return splitAnswer(answer)
    .map((piece) => (piece.kind === "text" ? { kind: piece.kind, text: piece.text.trim() } : piece))
    .filter((piece) => piece.kind === "code" || piece.text !== "");
}

export const SCREENSHOT_QUESTION = "Screenshot";

/** The question line of an answer: screenshot answers name their source instead. */
export function questionLabel(question: string): string {
  return question === SCREENSHOT_QUESTION ? "From your screenshot" : question;
}

/** How an answer's question is shown: the question it was written for, and what was heard when that differs. */
export interface QuestionParts {
  shown: string;
  /** The recogniser's words, when the service answered a cleaned-up reading of them. */
  heard?: string;
}

function sameWords(a: string, b: string): boolean {
  const norm = (text: string) => text.toLowerCase().replace(/[^\p{L}\p{N}]+/gu, " ").trim();
  return norm(a) === norm(b);
}

/**
 * The service may say what it understood the question as (`answered_as`); older services do not, and the
 * heard text is then the question.
 */
export function questionParts(answer: { question?: unknown; answered_as?: unknown }): QuestionParts {
  const heard = typeof answer.question === "string" ? answer.question : "";
  const meant = typeof answer.answered_as === "string" ? answer.answered_as.trim() : "";
  if (meant === "" || heard === SCREENSHOT_QUESTION || sameWords(meant, heard)) return { shown: questionLabel(heard) };
  return { shown: meant, heard };
}

/** Whether a heard line only repeats the question already shown above an answer. */
export function repeatsQuestion(line: string, answer: { question?: unknown; answered_as?: unknown }): boolean {
  const parts = questionParts(answer);
  return sameWords(line, parts.heard ?? parts.shown) || sameWords(line, parts.shown);
}
