// Cuts one source's stream of chunks into utterances: a chunk is speech when at least 60 ms of its 20 ms
// frames rise above a threshold that follows the noise floor; an utterance ends after `silenceMs` of
// quiet or at `maxMs`, and is delivered only with at least `minSpeechMs` of voiced time. The quiet is
// counted from the last voiced frame, not from the end of the last speech chunk: with chunks of half a
// second, counting whole chunks kept every utterance open for up to half a second longer than needed.

import { frameActivity, meterLevel } from "./dsp";

export const ABSOLUTE_THRESHOLD_FLOOR = 0.0007;
export const INITIAL_NOISE_FLOOR = 0.002;
export const NOISE_CEILING = 0.02;
export const THRESHOLD_FACTOR = 2.5;
export const SPEAKING_MS = 60;
export const FALLBACK_RATE = 48000;

export interface SegmenterOptions {
  silenceMs?: number;
  maxMs?: number;
  minSpeechMs?: number;
  /** wall clock in milliseconds since the epoch; Date.now unless a test sets it */
  now?: () => number;
}

/** Receives the joined samples, their rate, and the wall-clock start and end of the utterance. */
export type UtteranceHandler = (samples: Float32Array, rate: number, start: number, end: number) => void;

export class UtteranceSegmenter {
  readonly silenceMs: number;
  readonly maxMs: number;
  readonly minSpeechMs: number;
  /** whether the chunk pushed last was speech */
  speaking = false;
  /** duration in ms of the chunk pushed last */
  chunkMs = 0;

  private readonly onUtterance: UtteranceHandler;
  private readonly now: () => number;
  private noise = INITIAL_NOISE_FLOOR;
  private prev: Float32Array | undefined;
  private rate: number | undefined;
  private parts: Float32Array[] = [];
  private speechMs = 0;
  private quietMs = 0;
  private totalMs = 0;
  private start = 0;
  private lastSpeech = 0;

  constructor(onUtterance: UtteranceHandler, options: SegmenterOptions = {}) {
    this.onUtterance = onUtterance;
    this.silenceMs = options.silenceMs ?? 1200;
    this.maxMs = options.maxMs ?? 25000;
    this.minSpeechMs = options.minSpeechMs ?? 250;
    this.now = options.now ?? Date.now;
    this.reset();
  }

  /** The current speech threshold: 2.5 × the noise estimate, never below 0.0007. */
  threshold(): number {
    return Math.max(ABSOLUTE_THRESHOLD_FLOOR, THRESHOLD_FACTOR * this.noise);
  }

  /** Takes one chunk; answers its meter level. */
  push(samples: Float32Array, rate?: number): number {
    if (rate) this.rate = rate;
    const r = this.rate ?? FALLBACK_RATE;
    const chunkMs = (samples.length / r) * 1000;
    const now = this.now();

    const { voicedMs, quietest, trailingQuietMs } = frameActivity(samples, r, this.threshold());
    const speaking = voicedMs >= SPEAKING_MS;
    this.speaking = speaking;
    this.chunkMs = chunkMs;

    // Digital silence says nothing about the room: only real sound moves the noise estimate. It falls at
    // once and rises slowly, so speech does not raise its own threshold.
    if (quietest > 0) {
      this.noise = quietest < this.noise ? quietest : 0.98 * this.noise + 0.02 * quietest;
      this.noise = Math.min(this.noise, NOISE_CEILING);
    }

    const collecting = this.parts.length > 0;
    if (speaking) {
      if (!collecting) {
        if (this.prev) {
          this.parts.push(this.prev);
          this.totalMs += (this.prev.length / r) * 1000;
        }
        this.start = now - chunkMs;
      }
      this.parts.push(samples);
      this.speechMs += voicedMs;
      this.totalMs += chunkMs;
      this.quietMs = trailingQuietMs;
      this.lastSpeech = now;
    } else if (collecting) {
      this.parts.push(samples);
      this.totalMs += chunkMs;
      this.quietMs += chunkMs;
    }
    this.prev = samples;

    if (this.parts.length > 0 && (this.quietMs >= this.silenceMs || this.totalMs >= this.maxMs)) this.flush();
    return meterLevel(samples);
  }

  /** Delivers the pending utterance when it holds enough speech, then starts afresh. */
  flush(): void {
    if (this.parts.length > 0 && this.speechMs >= this.minSpeechMs) {
      let length = 0;
      for (const p of this.parts) length += p.length;
      const joined = new Float32Array(length);
      let offset = 0;
      for (const p of this.parts) {
        joined.set(p, offset);
        offset += p.length;
      }
      const end = this.lastSpeech || this.now();
      const start = this.start;
      const rate = this.rate ?? FALLBACK_RATE;
      this.reset();
      this.onUtterance(joined, rate, start, end);
      return;
    }
    this.reset();
  }

  /** Drops the pending utterance; the noise estimate, the lead-in candidate and the rate remain. */
  reset(): void {
    this.parts = [];
    this.speechMs = 0;
    this.quietMs = 0;
    this.totalMs = 0;
    this.start = 0;
    this.lastSpeech = 0;
    if (this.rate === undefined) this.rate = FALLBACK_RATE;
  }
}
