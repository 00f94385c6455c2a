// What was said while the service could not be reached. An utterance whose transcription found the
// service away (no connection, or a gateway or restart answer) is kept in memory instead of being lost,
// and every utterance after it waits behind it, so that the conversation stays in its spoken order. The
// oldest kept one is tried again every `retryMs`; once the service answers, they go out one after
// another, each marked as sent late. Memory is bounded: beyond `capacity` utterances the oldest is let go,
// and that is said.

import { isServiceError, ServiceUnreachableError } from "../service/errors";

export const RETRY_MS = 2000;
/** About three minutes of speech at most, a few megabytes of sound. */
export const KEPT_CAPACITY = 8;

/** Whether a transcription's failure says the service is away for now rather than refusing this one. */
export function serviceAway(error: unknown): boolean {
  if (error instanceof ServiceUnreachableError) return true;
  return isServiceError(error) && (error.status === 502 || error.status === 503 || error.status === 504);
}

/** What a send did: went through (or failed for good, which the sender reports itself), or found the service away. */
export type SendOutcome = "done" | "away";

export interface KeptStatus {
  /** Utterances waiting for the service. */
  waiting: number;
  /** Utterances let go since the service went away, for want of room. */
  dropped: number;
}

export interface KeptUtterancesOptions<T> {
  /** Sends one utterance; `late` when it was kept for a while. */
  send(item: T, late: boolean): Promise<SendOutcome>;
  /** Called whenever the number waiting or dropped changes. */
  onStatus(status: KeptStatus): void;
  /** Whether sending should stop for good (the screen has closed). */
  closed(): boolean;
  capacity?: number;
  retryMs?: number;
}

export class KeptUtterances<T> {
  private readonly options: KeptUtterancesOptions<T>;
  private readonly capacity: number;
  private readonly retryMs: number;
  /** Waiting utterances in their spoken order, each with its place in that order. */
  private queue: Array<{ order: number; item: T }> = [];
  private submitted = 0;
  private dropped = 0;
  private timer: ReturnType<typeof setTimeout> | undefined;
  private draining = false;
  private idle: Promise<void> = Promise.resolve();
  private markIdle: () => void = () => {};

  constructor(options: KeptUtterancesOptions<T>) {
    this.options = options;
    this.capacity = Math.max(1, options.capacity ?? KEPT_CAPACITY);
    this.retryMs = options.retryMs ?? RETRY_MS;
  }

  get waiting(): number {
    return this.queue.length;
  }

  /** Resolves once nothing waits any more (sent, or let go when the screen closed). */
  drained(): Promise<void> {
    return this.idle;
  }

  /** A new utterance: sent at once, unless earlier ones still wait for the service. */
  async submit(item: T): Promise<void> {
    const order = this.submitted++;
    if (this.queue.length > 0) {
      this.keep(order, item);
      return;
    }
    if ((await this.options.send(item, false)) === "away") this.keep(order, item);
  }

  private keep(order: number, item: T): void {
    if (this.options.closed()) return;
    if (this.queue.length === 0) this.idle = new Promise((resolve) => (this.markIdle = resolve));
    // Utterances sent side by side may find the service away in any order: each goes to its spoken place.
    let at = this.queue.length;
    while (at > 0 && this.queue[at - 1].order > order) at--;
    this.queue.splice(at, 0, { order, item });
    if (this.queue.length > this.capacity) {
      this.queue.shift();
      this.dropped++;
    }
    this.report();
    this.schedule();
  }

  private schedule(): void {
    if (this.timer !== undefined || this.draining) return;
    this.timer = setTimeout(() => {
      this.timer = undefined;
      void this.drain();
    }, this.retryMs);
  }

  private async drain(): Promise<void> {
    this.draining = true;
    try {
      while (this.queue.length > 0) {
        if (this.options.closed()) {
          this.queue = [];
          break;
        }
        const head = this.queue[0];
        if ((await this.options.send(head.item, true)) === "away") {
          this.draining = false;
          this.schedule();
          return;
        }
        // A head let go for room while it was being sent is no longer first.
        const at = this.queue.indexOf(head);
        if (at >= 0) this.queue.splice(at, 1);
        this.report();
      }
    } finally {
      this.draining = false;
    }
    this.dropped = 0;
    this.markIdle();
  }

  private report(): void {
    this.options.onStatus({ waiting: this.queue.length, dropped: this.dropped });
  }
}
