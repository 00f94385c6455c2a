// When the call audio held speech, so that a microphone utterance that is only the call played back
// through the speakers can be recognised and dropped.

export const SPEECH_LOG_LIMIT = 200;
/** A speech chunk that starts within this gap after the last interval's end extends that interval. */
export const SPEECH_JOIN_MS = 300;
/** A microphone utterance that lies at least this much within call speech is the call's own sound. */
export const ECHO_OVERLAP = 0.5;

export interface SpeechInterval {
  start: number;
  end: number;
}

/** Wall-clock intervals (ms) in which the call audio held speech; the newest 200 are kept. */
export class SystemSpeechLog {
  private readonly intervals: SpeechInterval[] = [];

  /** Notes a speech chunk of `durationMs` that has just ended at `now`. */
  add(durationMs: number, now: number): void {
    const last = this.intervals[this.intervals.length - 1];
    if (last && now - durationMs - last.end < SPEECH_JOIN_MS) {
      last.end = now;
    } else {
      this.intervals.push({ start: now - durationMs, end: now });
    }
    if (this.intervals.length > SPEECH_LOG_LIMIT) this.intervals.shift();
  }

  /** The share of [start, end] covered by call speech: summed intersections over max(1, end − start). */
  overlapRatio(start: number, end: number): number {
    let covered = 0;
    for (const interval of this.intervals) {
      const from = Math.max(start, interval.start);
      const to = Math.min(end, interval.end);
      if (to > from) covered += to - from;
    }
    return covered / Math.max(1, end - start);
  }

  /** Whether a microphone utterance over [start, end] is the call's sound picked up by the microphone. */
  isEcho(start: number, end: number): boolean {
    return this.overlapRatio(start, end) >= ECHO_OVERLAP;
  }

  get entries(): readonly SpeechInterval[] {
    return this.intervals;
  }
}
