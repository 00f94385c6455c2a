// The session clock: seconds since the session started, held at its length limit, standing still once
// the session is closed.

import type { SessionRecord } from "../service/records";
import { isClosed } from "./merge";

export const DEFAULT_LIMIT_MINUTES = 60;

/** `max_minutes`, or 60 when it is absent or 0. */
export function limitMinutes(session: SessionRecord | undefined): number {
  const minutes = session?.max_minutes;
  return typeof minutes === "number" && Number.isFinite(minutes) && minutes > 0 ? minutes : DEFAULT_LIMIT_MINUTES;
}

export interface ClockReading {
  /** Seconds shown: the time run so far, at most the limit. */
  elapsed: number;
  limitSeconds: number;
  /** The time is used up while the service still reports the session open. */
  timeUsedUp: boolean;
}

export function readClock(session: SessionRecord, now: number): ClockReading {
  const limitSeconds = limitMinutes(session) * 60;
  const closed = isClosed(session);
  const start = Date.parse(session.created_at);
  const end = closed ? Date.parse(session.closed_at as string) : now;
  const run = Math.floor((end - start) / 1000);
  const seconds = Number.isFinite(run) ? Math.max(0, run) : 0;
  return { elapsed: Math.min(seconds, limitSeconds), limitSeconds, timeUsedUp: !closed && seconds >= limitSeconds };
}
