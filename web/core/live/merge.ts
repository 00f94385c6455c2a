// Keeping the engine's copies of a session's conversation and answers in step with the service. Merges
// only add lines and answers, overwrite a line's fields, or let an answer still being written grow, so a
// poll response that overtakes a newer one can never take anything away. Unchanged lines and lists keep their identity, so a redraw after a poll
// that brought nothing new touches nothing.

import type { AnswerRecord, ServiceId, SessionDetail, SessionRecord, TranscriptLine } from "../service/records";

/** Milliseconds of a date-time text; an absent or unreadable time counts as the current time. */
export function timeOf(value: unknown, now: number): number {
  if (typeof value !== "string" || value === "") return now;
  const parsed = Date.parse(value);
  return Number.isNaN(parsed) ? now : parsed;
}

function sameFields(a: Record<string, unknown>, b: Record<string, unknown>): boolean {
  const aKeys = Object.keys(a);
  if (aKeys.length !== Object.keys(b).length) return false;
  for (const key of aKeys) {
    if (!Object.is(a[key], b[key])) return false;
  }
  return true;
}

/** A stable sort by time (Array.prototype.sort is stable), with every time parsed once. */
function sortedByTime<T extends { created_at?: unknown }>(list: T[], newestFirst: boolean, now: number): T[] {
  const keyed = list.map((item, index) => ({ item, index, time: timeOf(item.created_at, now) }));
  keyed.sort((a, b) => (newestFirst ? b.time - a.time : a.time - b.time) || a.index - b.index);
  return keyed.map((entry) => entry.item);
}

function isSortedByTime<T extends { created_at?: unknown }>(list: T[], newestFirst: boolean, now: number): boolean {
  for (let i = 1; i < list.length; i++) {
    const previous = timeOf(list[i - 1].created_at, now);
    const current = timeOf(list[i].created_at, now);
    if (newestFirst ? current > previous : current < previous) return false;
  }
  return true;
}

/**
 * Where each line's id sits in a held list. A merge that only appends hands its index on to the longer
 * list, so a poll with a new line does not index the whole conversation again.
 */
const positions = new WeakMap<readonly TranscriptLine[], Map<ServiceId, number>>();
/** Lists this module sorted itself (a list from `addLine` or elsewhere may not be in order). */
const sortedLists = new WeakSet<readonly unknown[]>();

function positionsOf(held: readonly TranscriptLine[]): Map<ServiceId, number> {
  let position = positions.get(held);
  if (position === undefined) {
    position = new Map();
    held.forEach((line, index) => position!.set(line.id, index));
    positions.set(held, position);
  }
  return position;
}

/** Whether `list` from `from` on is in time order after the item before it (oldest first). */
function sortedFrom<T extends { created_at?: unknown }>(list: T[], from: number, now: number): boolean {
  let previous = from > 0 ? timeOf(list[from - 1].created_at, now) : -Infinity;
  for (let i = from; i < list.length; i++) {
    const current = timeOf(list[i].created_at, now);
    if (current < previous) return false;
    previous = current;
  }
  return true;
}

function markedSorted<T>(list: T[]): T[] {
  sortedLists.add(list);
  return list;
}

/**
 * Every incoming line is merged over the held line with the same id (its fields win) or added; the
 * result is sorted oldest first, equal times keeping their order. Gives `held` itself when nothing
 * changed.
 */
export function mergeTranscripts(held: TranscriptLine[], incoming: readonly TranscriptLine[], now = Date.now()): TranscriptLine[] {
  if (incoming.length === 0) return held;
  const heldPosition = positionsOf(held);
  const added = new Map<ServiceId, number>();
  let next: TranscriptLine[] | null = null;
  let changedHeldLine = false;
  for (const line of incoming) {
    const at = heldPosition.get(line.id) ?? added.get(line.id);
    if (at === undefined) {
      next ??= held.slice();
      added.set(line.id, next.length);
      next.push(line);
      continue;
    }
    const current = (next ?? held)[at];
    const merged = { ...current, ...line };
    if (sameFields(merged, current)) continue;
    next ??= held.slice();
    next[at] = merged;
    if (at < held.length) changedHeldLine = true;
  }
  if (next === null) return held;
  if (!changedHeldLine && sortedLists.has(held) && sortedFrom(next, held.length, now)) {
    // Only new lines, each at or after the one before: the held lines keep their places, and the longer
    // list takes over their index.
    for (const [id, at] of added) heldPosition.set(id, at);
    positions.delete(held);
    positions.set(next, heldPosition);
    return markedSorted(next);
  }
  return markedSorted(isSortedByTime(next, false, now) ? next : sortedByTime(next, false, now));
}

/**
 * Whether `incoming` takes the place of the held answer with its id. Only an answer still being written
 * changes: it grows, and ends done or failed. A finished answer, or one from a service that writes answers
 * whole (no state), never changes, so a poll response overtaken by a stream event cannot shorten one.
 */
export function answerGrows(held: AnswerRecord, incoming: AnswerRecord): boolean {
  if (held.state !== "writing" || held === incoming) return false;
  if (incoming.state === "writing") return String(incoming.answer ?? "").length > String(held.answer ?? "").length;
  return true;
}

/**
 * Incoming answers whose id is not held yet go in front, then the whole list is sorted newest first. A
 * held answer is replaced only while it is being written (`answerGrows`), in its place; with nothing new,
 * `held` is given back untouched.
 */
export function mergeAnswers(held: AnswerRecord[], incoming: readonly AnswerRecord[], now = Date.now()): AnswerRecord[] {
  let index: Map<ServiceId, number> | undefined;
  let base: AnswerRecord[] | null = null;
  const freshAt = new Map<ServiceId, number>();
  const fresh: AnswerRecord[] = [];
  for (const answer of incoming) {
    const seen = freshAt.get(answer.id);
    if (seen !== undefined) {
      if (answerGrows(fresh[seen], answer)) fresh[seen] = answer;
      continue;
    }
    index ??= new Map(held.map((item, at) => [item.id, at]));
    const at = index.get(answer.id);
    if (at !== undefined) {
      if (answerGrows((base ?? held)[at], answer)) {
        base ??= held.slice();
        base[at] = answer;
      }
      continue;
    }
    freshAt.set(answer.id, fresh.length);
    fresh.push(answer);
  }
  // An answer changes in place: its time, and so the order, stays.
  const current = base === null ? held : sortedLists.has(held) ? markedSorted(base) : base;
  if (fresh.length === 0) return current;
  const freshFirst = sortedByTime(fresh, true, now);
  // New answers are usually newer than every held one: then the held list, sorted already, stays as it is.
  const oldestFresh = timeOf(freshFirst[freshFirst.length - 1].created_at, now);
  if (current.length === 0 || (sortedLists.has(current) && oldestFresh >= timeOf(current[0].created_at, now))) {
    return markedSorted([...freshFirst, ...current]);
  }
  return markedSorted(sortedByTime([...fresh, ...current], true, now));
}

/** Appends a line unless one with its id is held. */
export function addLine(held: TranscriptLine[], line: TranscriptLine): TranscriptLine[] {
  return held.some((existing) => existing.id === line.id) ? held : [...held, line];
}

/** Puts an answer first unless one with its id is held; a held one being written may grow by it. */
export function addAnswerFirst(held: AnswerRecord[], answer: AnswerRecord): AnswerRecord[] {
  const at = held.findIndex((existing) => existing.id === answer.id);
  if (at === -1) return [answer, ...held];
  if (!answerGrows(held[at], answer)) return held;
  const next = held.slice();
  next[at] = answer;
  return next;
}

export interface MergedDetail {
  session: SessionRecord | undefined;
  transcripts: TranscriptLine[];
  answers: AnswerRecord[];
  /** The session is closed or expired. */
  ended: boolean;
}

function listOrEmpty<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/** One successful session read merged into what the screen holds. */
export function mergeSessionDetail(
  held: { transcripts: TranscriptLine[]; answers: AnswerRecord[] },
  detail: SessionDetail,
  now = Date.now(),
): MergedDetail {
  const session = detail.session ?? undefined;
  return {
    session,
    transcripts: mergeTranscripts(held.transcripts, listOrEmpty<TranscriptLine>(detail.transcripts), now),
    answers: mergeAnswers(held.answers, listOrEmpty<AnswerRecord>(detail.answers), now),
    ended: isClosed(session) || session?.expired === true,
  };
}

export function isClosed(session: SessionRecord | undefined): boolean {
  return session !== undefined && session.closed_at !== null && session.closed_at !== undefined && session.closed_at !== "";
}

/**
 * A whole session read (the answers window keeps one) with the events of its stream applied: new lines
 * appended in the service's order, answers merged as by a poll, the session replaced.
 */
export function detailWithEvents(
  detail: SessionDetail,
  events: readonly ({ kind: "line"; line: TranscriptLine } | { kind: "answer"; answer: AnswerRecord } | { kind: "session"; session: SessionRecord })[],
  now = Date.now(),
): SessionDetail {
  let transcripts = listOrEmpty<TranscriptLine>(detail.transcripts);
  const answers: AnswerRecord[] = [];
  let session = detail.session;
  for (const event of events) {
    if (event.kind === "line") transcripts = addLine(transcripts, event.line);
    else if (event.kind === "answer") answers.push(event.answer);
    else session = event.session;
  }
  const merged = answers.length > 0 ? mergeAnswers(listOrEmpty<AnswerRecord>(detail.answers), answers, now) : detail.answers;
  return { ...detail, session, transcripts, answers: merged };
}
