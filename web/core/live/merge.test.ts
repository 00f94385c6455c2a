import { describe, expect, it } from "vitest";
import type { AnswerRecord, SessionRecord, TranscriptLine } from "../service/records";
import { readClock } from "./clock";
import { addAnswerFirst, addLine, answerGrows, detailWithEvents, mergeAnswers, mergeSessionDetail } from "./merge";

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

describe("answers being written", () => {
  const writing = (text: string) => A("w", T(4), { answer: text, state: "writing" });
  it("lets only an answer still being written change: longer, or finished either way", () => {
    const cases: Array<[string, AnswerRecord, AnswerRecord, boolean]> = [
      ["more words", writing("I led"), writing("I led the"), true],
      ["fewer words (an overtaken read)", writing("I led the"), writing("I led"), false],
      ["the same words", writing("I led"), writing("I led"), false],
      ["done", writing("I led the"), A("w", T(4), { answer: "I led the team.", state: "done" }), true],
      ["failed, keeping its words", writing("I led"), A("w", T(4), { answer: "I led", state: "failed", notice: "n" }), true],
      ["a done answer is never rewritten", A("w", T(4), { state: "done" }), writing("I led the team and more"), false],
      ["a failed one neither", A("w", T(4), { state: "failed" }), A("w", T(4), { state: "done" }), false],
      ["an answer from a service without states neither", A("w", T(4)), A("w", T(4), { answer: "other" }), false],
    ];
    for (const [name, held, incoming, grows] of cases) expect(answerGrows(held, incoming), name).toBe(grows);
  });

  it("grows the answer in its place, keeps every other answer's identity, and takes the last of a burst", () => {
    const older = A("o", T(1));
    const held = mergeAnswers([], [writing("I"), older]);
    const merged = mergeAnswers(held, [writing("I led"), writing("I led the"), A("n", T(6)), writing("I led")]);
    expect(ids(merged)).toEqual(["n", "w", "o"]);
    expect(merged[1].answer).toBe("I led the");
    expect(merged[2]).toBe(older);
    expect(mergeAnswers(merged, [writing("I led")])).toBe(merged);
    // A post's response that overtook the stream's words does not take them back.
    expect(addAnswerFirst(merged, writing(""))).toBe(merged);
    expect(addAnswerFirst(merged, A("w", T(4), { answer: "Done.", state: "done" }))[1].answer).toBe("Done.");
  });

  it("applies stream events to the answers window's whole read", () => {
    const detail = { session: S(), transcripts: [L("a", T(1))], answers: [writing("I")] };
    const next = detailWithEvents(detail, [
      { kind: "line", line: L("b", T(2)) },
      { kind: "line", line: L("a", T(1)) },
      { kind: "answer", answer: writing("I led") },
      { kind: "session", session: S({ title: "renamed" }) },
    ]);
    expect(ids(next.transcripts)).toEqual(["a", "b"]);
    expect(next.answers[0].answer).toBe("I led");
    expect(next.session?.title).toBe("renamed");
  });
});

describe("a long run of polls and local posts", () => {
  // The merge written plainly, as it was before it kept indexes between polls: merge by id, then sort the
  // whole list whenever anything changed (a stable sort, so equal times keep their order).
  const time = (item: { created_at?: unknown }) => Date.parse(String(item.created_at));
  function plainLines(held: TranscriptLine[], incoming: TranscriptLine[]): TranscriptLine[] {
    const next = held.slice();
    let changed = false;
    for (const line of incoming) {
      const at = next.findIndex((existing) => existing.id === line.id);
      if (at < 0) {
        next.push(line);
        changed = true;
      } else if (Object.entries(line).some(([key, value]) => !Object.is((next[at] as unknown as Record<string, unknown>)[key], value))) {
        next[at] = { ...next[at], ...line };
        changed = true;
      }
    }
    return changed ? next.sort((x, y) => time(x) - time(y)) : held;
  }
  function plainAnswers(held: AnswerRecord[], incoming: AnswerRecord[]): AnswerRecord[] {
    const fresh = incoming.filter((answer, i) => !held.some((h) => h.id === answer.id) && incoming.findIndex((o) => o.id === answer.id) === i);
    return fresh.length === 0 ? held : [...fresh, ...held].sort((x, y) => time(y) - time(x));
  }

  it("gives what merging and sorting everything gives, whether lines come in order, late, edited or posted here", () => {
    let seed = 7;
    const random = () => (seed = (seed * 1103515245 + 12345) % 2147483648) / 2147483648;
    const at = (seconds: number) => T(10 + (Math.floor(Math.max(seconds, 0) / 60) % 50), Math.max(seconds, 0) % 60);
    let held = { transcripts: [] as TranscriptLine[], answers: [] as AnswerRecord[] };
    let plain = { transcripts: [] as TranscriptLine[], answers: [] as AnswerRecord[] };
    let clock = 0;
    let nextId = 0;
    for (let poll = 0; poll < 600; poll++) {
      const lines: TranscriptLine[] = [];
      const answers: AnswerRecord[] = [];
      for (let i = Math.floor(random() * 3); i > 0; i--) {
        // Mostly newer lines; now and then one older than the newest held (a slow post), or one in the same
        // second as the line before.
        const roll = random();
        clock += roll < 0.15 ? -Math.floor(random() * 20) : roll < 0.4 ? 0 : 1 + Math.floor(random() * 5);
        lines.push(L(`l${nextId++}`, at(clock)));
      }
      if (held.transcripts.length > 0 && random() < 0.2) {
        const old = held.transcripts[Math.floor(random() * held.transcripts.length)];
        // An edit, now and then with a corrected time.
        const moved = random() < 0.3 ? { created_at: at(clock - Math.floor(random() * 40)) } : {};
        lines.push({ ...old, is_question: !old.is_question, message: `edited ${poll}`, ...moved });
      }
      if (random() < 0.4) answers.push(A(`a${nextId++}`, at(clock + Math.floor(random() * 6) - 3)));
      if (random() < 0.1 && held.answers.length > 0) answers.push(held.answers[Math.floor(random() * held.answers.length)]);
      // The page's own posts show their line or answer before the next poll brings it back.
      if (random() < 0.15 && lines.length > 0) {
        held = { ...held, transcripts: addLine(held.transcripts, lines[0]) };
        plain = { ...plain, transcripts: addLine(plain.transcripts, lines[0]) };
      }
      if (random() < 0.1 && answers.length > 0) {
        held = { ...held, answers: addAnswerFirst(held.answers, answers[0]) };
        plain = { ...plain, answers: addAnswerFirst(plain.answers, answers[0]) };
      }
      const merged = mergeSessionDetail(held, { session: S(), transcripts: lines, answers });
      held = { transcripts: merged.transcripts, answers: merged.answers };
      plain = { transcripts: plainLines(plain.transcripts, lines), answers: plainAnswers(plain.answers, answers) };
      expect(held.transcripts, `lines after poll ${poll}`).toEqual(plain.transcripts);
      expect(ids(held.answers), `answers after poll ${poll}`).toEqual(ids(plain.answers));
    }
    expect(held.transcripts.length).toBeGreaterThan(400);
    expect(held.answers.length).toBeGreaterThan(200);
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
