// A finished interview as text: the service's summary cut into its titled parts, the questions with the
// answers written for them, and the whole as Markdown to copy or keep.

import type { AnswerRecord, SessionRecord, TranscriptLine } from "../../core/service/records";
import { languageName } from "../dashboard/languages";
import { formatDay } from "../dashboard/sessions";
import { questionParts } from "../session/answerPieces";

export interface SummarySection {
  /** "What was asked"; absent for text before the first titled part. */
  heading?: string;
  paragraphs: string[];
  items: string[];
}

/**
 * The summary's parts. A line ending in ":" followed by list lines ("- …") titles a part; every other line
 * is a paragraph of the part it is in. Text without such titles is one untitled part.
 */
export function summarySections(text: string): SummarySection[] {
  const sections: SummarySection[] = [];
  let current: SummarySection = { paragraphs: [], items: [] };
  const lines = text.split(/\r?\n/);
  const isItem = (line: string | undefined) => line !== undefined && /^\s*[-•*]\s+/.test(line);
  lines.forEach((raw, index) => {
    const line = raw.trim();
    if (line === "") return;
    if (line.endsWith(":") && isItem(lines[index + 1])) {
      if (current.heading !== undefined || current.paragraphs.length > 0 || current.items.length > 0) sections.push(current);
      current = { heading: line.slice(0, -1), paragraphs: [], items: [] };
    } else if (isItem(line)) {
      current.items.push(line.replace(/^[-•*]\s+/, ""));
    } else {
      current.paragraphs.push(line);
    }
  });
  if (current.heading !== undefined || current.paragraphs.length > 0 || current.items.length > 0) sections.push(current);
  return sections;
}

export interface AnsweredQuestion {
  id: string;
  question: string;
  heard?: string;
  answer: string;
  at: string;
}

function timeOf(value: unknown): number {
  const parsed = typeof value === "string" ? Date.parse(value) : NaN;
  return Number.isNaN(parsed) ? 0 : parsed;
}

/** Every answer with the question it was written for, in the order they were written. */
export function answeredQuestions(answers: readonly AnswerRecord[]): AnsweredQuestion[] {
  return [...answers]
    .sort((a, b) => timeOf(a.created_at) - timeOf(b.created_at))
    .map((answer) => {
      const { shown, heard } = questionParts(answer);
      const pair: AnsweredQuestion = { id: String(answer.id), question: shown, answer: String(answer.answer ?? "").trim(), at: String(answer.created_at ?? "") };
      if (heard !== undefined) pair.heard = heard;
      return pair;
    });
}

/** The lines in the order they were said. */
export function conversationLines(lines: readonly TranscriptLine[]): TranscriptLine[] {
  return [...lines].sort((a, b) => timeOf(a.created_at) - timeOf(b.created_at));
}

/** One line of details: the day, the kind of interview, the language, and role and company. */
export function sessionDetails(session: SessionRecord): string {
  const role = [session.role, session.company].filter((part) => typeof part === "string" && part.trim() !== "").join(" · ");
  return [formatDay(session.created_at), session.mode === "coding" ? "Coding" : "Behavioural", languageName(session.language), role]
    .filter((part) => part)
    .join(" · ");
}

/** The whole interview as Markdown: details, the summary's parts, the questions and answers, the conversation. */
export function sessionMarkdown(session: SessionRecord, answers: readonly AnswerRecord[], lines: readonly TranscriptLine[]): string {
  const out: string[] = [`# ${session.title}`, "", sessionDetails(session), ""];
  const summary = typeof session.summary_notes === "string" ? session.summary_notes.trim() : "";
  if (summary) {
    out.push("## Summary", "");
    for (const section of summarySections(summary)) {
      if (section.heading) out.push(`### ${section.heading}`, "");
      for (const paragraph of section.paragraphs) out.push(paragraph, "");
      if (section.items.length > 0) out.push(...section.items.map((item) => `- ${item}`), "");
    }
  }
  const pairs = answeredQuestions(answers);
  if (pairs.length > 0) {
    out.push("## Questions and answers", "");
    for (const pair of pairs) {
      out.push(`### ${pair.question === "" ? "(no question)" : pair.question}`, "");
      if (pair.heard) out.push(`_Heard: ${pair.heard}_`, "");
      out.push(pair.answer, "");
    }
  }
  const said = conversationLines(lines);
  if (said.length > 0) {
    out.push("## Conversation", "");
    for (const line of said) out.push(`- **${line.speaker === "interviewer" ? "Interviewer" : "You"}:** ${String(line.message ?? "")}`);
    out.push("");
  }
  return out.join("\n").replace(/\n{3,}/g, "\n\n").trim() + "\n";
}

/** A file name for the Markdown export: the title's letters and digits, joined by hyphens. */
export function markdownFileName(title: string): string {
  const base = title
    .normalize("NFKD")
    .replace(/[^\p{L}\p{N}]+/gu, "-")
    .replace(/^-+|-+$/g, "")
    .slice(0, 60)
    .toLowerCase();
  return `${base || "interview"}.md`;
}
