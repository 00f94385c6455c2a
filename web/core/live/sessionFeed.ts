// The push path of a session: its event stream, with the poll as the fallback. The stream is found, never
// assumed: a service without one (404, 405, 501, or an answer that is not an event stream) is polled as
// before, and asked no more. A stream that cannot be opened or breaks hands back to polling at once and
// is tried again with growing pauses. While the stream is up the engine pauses its poll.

import { serviceStream } from "../service/client";
import { isServiceError } from "../service/errors";
import type { AnswerRecord, SessionRecord, TranscriptLine } from "../service/records";
import { readEventStream, type StreamEvent } from "./eventStream";

/** Pauses before each new try after a failure; the last one repeats. */
export const FEED_RETRY_MS = [1000, 2000, 4000, 8000, 15000, 30000] as const;
/** A stream silent for this long (the service beats every 15 s) is taken for dead and opened again. */
export const FEED_SILENCE_MS = 45000;
/**
 * The words of an answer being written are handed over at most this often: a model writes 20-50 tokens
 * a second, and drawing each one would cost the page several times what reading them in small groups
 * does. Lines, sessions and finished answers go at once, and so do the first words after a pause.
 */
export const FEED_WORDS_EVERY_MS = 250;

export type SessionEvent =
  | { kind: "line"; line: TranscriptLine }
  | { kind: "answer"; answer: AnswerRecord }
  | { kind: "session"; session: SessionRecord };

export type FeedStatus =
  /** Not following: the session is not open, or the feed has not been asked to follow it yet. */
  | "idle"
  | "connecting"
  | "live"
  /** Between tries after a failure. */
  | "waiting"
  /** The service has no event stream: polling only, for good. */
  | "absent"
  | "stopped";

export interface FeedHandlers {
  /** The events of one read, in the order they came. */
  events(events: SessionEvent[]): void;
  /** The read cursor the stream resumes from; the engine owns it. */
  cursor(): string | undefined;
  /** The cursor after the events just handed over. */
  advance(cursor: string): void;
  /** The stream came up (true) or went down (false). */
  live(on: boolean): void;
}

export interface FeedDeps {
  open(path: string, signal: AbortSignal): Promise<Response>;
  setTimeout(callback: () => void, ms: number): unknown;
  clearTimeout(timer: unknown): void;
  now(): number;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/** The events a stream piece carries; unknown names and unreadable data are skipped. */
export function sessionEventsOf(events: readonly StreamEvent[]): SessionEvent[] {
  const out: SessionEvent[] = [];
  for (const event of events) {
    let data: unknown;
    try {
      data = JSON.parse(event.data);
    } catch {
      continue;
    }
    if (!isRecord(data)) continue;
    const hasId = data.id !== undefined && data.id !== null;
    if (event.event === "line" && hasId) out.push({ kind: "line", line: data as TranscriptLine });
    else if (event.event === "answer" && hasId) out.push({ kind: "answer", answer: data as AnswerRecord });
    else if (event.event === "session") out.push({ kind: "session", session: data as SessionRecord });
  }
  return out;
}

function isEventStream(response: Response): boolean {
  return response.body !== null && (response.headers.get("Content-Type") ?? "").includes("text/event-stream");
}

export class SessionFeed {
  private state: FeedStatus = "idle";
  private wanted = false;
  private attempt = 0;
  private controller: AbortController | undefined;
  private retryTimer: unknown;
  private silenceTimer: unknown;
  private readonly deps: FeedDeps;
  /** Events held back to be handed over together, with the cursor after them. */
  private held: SessionEvent[] = [];
  private heldCursor: string | undefined;
  private flushTimer: unknown;
  private lastHanded = -Infinity;

  constructor(
    private readonly sessionId: string,
    private readonly handlers: FeedHandlers,
    deps: Partial<FeedDeps> = {},
  ) {
    this.deps = {
      open: serviceStream,
      setTimeout: (callback, ms) => setTimeout(callback, ms),
      clearTimeout: (timer) => clearTimeout(timer as ReturnType<typeof setTimeout>),
      now: () => Date.now(),
      ...deps,
    };
  }

  get status(): FeedStatus {
    return this.state;
  }

  /** Whether events are arriving: the poll may pause. */
  get live(): boolean {
    return this.state === "live";
  }

  /** Follow the session while it is open (true); a session that has ended is not followed (false). */
  want(on: boolean): void {
    if (this.state === "stopped" || this.state === "absent") return;
    this.wanted = on;
    if (!on) {
      this.close("idle");
      return;
    }
    if (this.state === "idle") void this.connect();
  }

  /** For good: the screen has closed. */
  stop(): void {
    this.close("stopped");
  }

  private close(next: FeedStatus): void {
    const wasLive = this.state === "live";
    this.state = next;
    this.deps.clearTimeout(this.retryTimer);
    this.deps.clearTimeout(this.silenceTimer);
    this.retryTimer = undefined;
    this.silenceTimer = undefined;
    // What arrived before the close is still handed over: nothing read is lost.
    if (next !== "stopped") this.flush();
    else this.dropHeld();
    const controller = this.controller;
    this.controller = undefined;
    controller?.abort();
    if (wasLive) this.handlers.live(false);
  }

  private async connect(): Promise<void> {
    const controller = new AbortController();
    this.controller = controller;
    this.state = "connecting";
    const cursor = this.handlers.cursor();
    const query = cursor === undefined ? "" : `?cursor=${encodeURIComponent(cursor)}`;
    let response: Response;
    try {
      response = await this.deps.open(`/api/sessions/${this.sessionId}/events${query}`, controller.signal);
    } catch (error) {
      if (this.controller !== controller) return;
      if (isServiceError(error)) {
        if (error.status === 404 || error.status === 405 || error.status === 501) return this.settle("absent");
        // Ended, or signed out: the poll finds out and says so; the stream is asked for again when the
        // session is seen open.
        if (error.status === 409 || error.status === 401 || error.status === 403) return this.settle("idle");
      }
      return this.retryLater();
    }
    if (this.controller !== controller) {
      void response.body?.cancel().catch(() => {});
      return;
    }
    if (!isEventStream(response)) {
      void response.body?.cancel().catch(() => {});
      return this.settle("absent");
    }
    this.attempt = 0;
    this.state = "live";
    this.handlers.live(true);
    this.armSilence(controller);
    try {
      await readEventStream(
        response.body!,
        (events) => this.deliver(events),
        () => this.armSilence(controller),
        controller.signal,
      );
    } catch {
      // Broken, aborted or silent: handled below like an end.
    }
    if (this.controller !== controller) return;
    this.deps.clearTimeout(this.silenceTimer);
    this.flush();
    this.state = "waiting";
    this.handlers.live(false);
    this.retryLater();
  }

  private settle(next: FeedStatus): void {
    this.controller = undefined;
    this.state = next;
    if (next === "idle") this.wanted = false;
  }

  private deliver(events: StreamEvent[]): void {
    const parsed = sessionEventsOf(events);
    this.held.push(...parsed);
    for (let i = events.length - 1; i >= 0; i--) {
      const id = events[i].id;
      if (id !== undefined && id !== "") {
        this.heldCursor = id;
        break;
      }
    }
    const onlyWords = parsed.every((event) => event.kind === "answer" && event.answer.state === "writing");
    const wait = this.lastHanded + FEED_WORDS_EVERY_MS - this.deps.now();
    if (!onlyWords || wait <= 0) this.flush();
    else if (this.flushTimer === undefined) {
      this.flushTimer = this.deps.setTimeout(() => {
        this.flushTimer = undefined;
        this.flush();
      }, wait);
    }
  }

  private flush(): void {
    this.deps.clearTimeout(this.flushTimer);
    this.flushTimer = undefined;
    const events = this.held;
    const cursor = this.heldCursor;
    this.held = [];
    this.heldCursor = undefined;
    if (events.length > 0) {
      this.lastHanded = this.deps.now();
      this.handlers.events(events);
    }
    if (cursor !== undefined) this.handlers.advance(cursor);
  }

  private dropHeld(): void {
    this.deps.clearTimeout(this.flushTimer);
    this.flushTimer = undefined;
    this.held = [];
    this.heldCursor = undefined;
  }

  private armSilence(controller: AbortController): void {
    this.deps.clearTimeout(this.silenceTimer);
    this.silenceTimer = this.deps.setTimeout(() => controller.abort(), FEED_SILENCE_MS);
  }

  private retryLater(): void {
    this.controller = undefined;
    if (!this.wanted) {
      this.state = "idle";
      return;
    }
    this.state = "waiting";
    const pause = FEED_RETRY_MS[Math.min(this.attempt, FEED_RETRY_MS.length - 1)];
    this.attempt += 1;
    this.retryTimer = this.deps.setTimeout(() => {
      this.retryTimer = undefined;
      if (this.state === "waiting" && this.wanted) void this.connect();
    }, pause);
  }
}
