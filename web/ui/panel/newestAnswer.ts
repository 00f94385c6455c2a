import { timeOf } from "../../core/live/merge";
import type { AnswerRecord, TranscriptLine } from "../../core/service/records";

/** The answer with the latest `created_at`, whatever order the service listed them in. */
export function newestAnswer(answers: readonly AnswerRecord[] | undefined): AnswerRecord | undefined {
  let newest: AnswerRecord | undefined;
  let newestTime = -Infinity;
  for (const answer of answers ?? []) {
    const time = timeOf(answer.created_at, -Infinity);
    if (newest === undefined || time > newestTime) {
      newest = answer;
      newestTime = time;
    }
  }
  return newest;
}

/** The last line in the service's order. */
export function lastLine(transcripts: readonly TranscriptLine[] | undefined): TranscriptLine | undefined {
  return transcripts && transcripts.length > 0 ? transcripts[transcripts.length - 1] : undefined;
}
