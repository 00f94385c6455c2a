import { describe, expect, it } from "vitest";
import type { AnswerRecord, SessionRecord, TranscriptLine } from "../service/records";
import { readClock } from "./clock";
import { mergeSessionDetail } from "./merge";

const T = (minute: number, second = 0) => `2025-03-04T09:${String(minute).padStart(2, "0")}:${String(second).padStart(2, "0")}.000Z`;
const L = (id: string, at: string, extra: Partial<TranscriptLine> = {}): TranscriptLine =>
  ({ id, speaker: "interviewer", message: `m${id}`, is_question: false, created_at: at, ...extra }) as TranscriptLine;
const A = (id: string, at: string, extra: Partial<AnswerRecord> = {}): AnswerRecord =>
  ({ id, question: `q${id}`, answer: `a${id}`, created_at: at, ...extra }) as AnswerRecord;
const S = (extra: Partial<SessionRecord> = {}): SessionRecord =>
  ({ id: "s", title: "t", mode: "non-coding", language: "en", created_at: T(0), closed_at: null, is_open: true,
     summary: null, summary_notes: null, expired: false, ...extra }) as SessionRecord;

const ids = (list: { id: unknown }[]) => list.map((item) => item.id);

describe("mergeSessionDetail", () => {
  it("merges lines by id with the incoming fields winning, adds new ones, and sorts oldest first, stable on ties", () => {
    const held = { transcripts: [L("a", T(1)), L("b", T(3)), L("c", T(3))], answers: [] };
    const merged = mergeSessionDetail(held, {
      session: S(),
      transcripts: [L("b", T(3), { is_question: true, message: "edited" }), L("d", T(2)), L("e", T(3))],
      answers: [],
    });
    expect(ids(merged.transcripts)).toEqual(["a", "d", "b", "c", "e"]);
    expect(merged.transcripts.find((l) => l.id === "b")).toMatchObject({ is_question: true, message: "edited" });
    expect(held.transcripts[1].message).toBe("mb");
  });

  it("puts new answers in front sorted newest first and never updates an answer already held", () => {
    const held = { transcripts: [], answers: [A("x", T(5)), A("y", T(1))] };
    const merged = mergeSessionDetail(held, {
      session: S(),
      transcripts: [],
      answers: [A("x", T(5), { answer: "rewritten" }), A("z", T(3)), A("w", T(9))],
    });
    expect(ids(merged.answers)).toEqual(["w", "x", "z", "y"]);
    expect(merged.answers[1].answer).toBe("ax");
  });

  it("keeps the held lists themselves when a poll brings nothing new or changed", () => {
    const held = { transcripts: [L("a", T(1)), L("b", T(2))], answers: [A("x", T(5))] };
    const merged = mergeSessionDetail(held, {
      session: S(),
      transcripts: [L("a", T(1)), L("b", T(2))],
      answers: [A("x", T(5), { answer: "other" })],
    });
    expect(merged.transcripts).toBe(held.transcripts);
    expect(merged.answers).toBe(held.answers);
  });

  it("never removes what an older, overtaken response lacks", () => {
    const held = { transcripts: [L("a", T(1)), L("b", T(2))], answers: [A("x", T(5))] };
    const merged = mergeSessionDetail(held, { session: S(), transcripts: [L("a", T(1))], answers: [] });
    expect(ids(merged.transcripts)).toEqual(["a", "b"]);
    expect(ids(merged.answers)).toEqual(["x"]);
  });

  it.each([
    ["open", S(), false],
    ["closed", S({ closed_at: T(30), is_open: false }), true],
    ["expired", S({ is_open: false, expired: true }), true],
  ])("marks a %s session ended: %s", (_name, session, ended) => {
    expect(mergeSessionDetail({ transcripts: [], answers: [] }, { session, transcripts: [], answers: [] }).ended).toBe(ended);
  });
});

describe("readClock", () => {
  const start = Date.parse(T(0));
  it.each([
    ["runs from created_at", S({ max_minutes: 60 }), start + 75_500, 75, false],
    ["uses 60 minutes when max_minutes is 0", S({ max_minutes: 0 }), start + 61 * 60_000, 3600, true],
    ["uses 60 minutes when max_minutes is absent", S(), start + 59 * 60_000, 3540, false],
    ["stops at the limit of an open session and ends it", S({ max_minutes: 45 }), start + 50 * 60_000, 2700, true],
    ["stands still at the closed duration", S({ closed_at: T(12, 30), is_open: false }), start + 40 * 60_000, 750, false],
    ["caps a closed session at the limit", S({ max_minutes: 10, closed_at: T(25), is_open: false }), start + 30 * 60_000, 600, false],
    ["never goes below zero", S(), start - 5_000, 0, false],
  ])("%s", (_name, session, now, elapsed, timeUsedUp) => {
    expect(readClock(session, now)).toMatchObject({ elapsed, timeUsedUp });
  });
});
