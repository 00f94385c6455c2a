// Reading a server-sent event stream from a fetch body. The page reads the session's stream with fetch
// and a stream reader rather than EventSource, which cannot send the Authorization header.

export interface StreamEvent {
  /** The event's name; "message" when the stream named none. */
  event: string;
  data: string;
  /** The id the event carried, if any (the read cursor to resume from). */
  id?: string;
}

/** The text of an event stream, fed in pieces as they arrive, cut into events. */
export class EventStreamParser {
  private pending = "";
  private event = "";
  private data: string[] = [];
  private id: string | undefined;
  /** Comments (": keep-alive") seen: they say the stream is alive without carrying an event. */
  comments = 0;

  feed(text: string): StreamEvent[] {
    const out: StreamEvent[] = [];
    this.pending += text;
    let start = 0;
    for (;;) {
      const end = this.pending.indexOf("\n", start);
      if (end === -1) break;
      let line = this.pending.slice(start, end);
      if (line.endsWith("\r")) line = line.slice(0, -1);
      start = end + 1;
      this.line(line, out);
    }
    this.pending = this.pending.slice(start);
    return out;
  }

  private line(line: string, out: StreamEvent[]): void {
    if (line === "") {
      if (this.data.length > 0) {
        const event: StreamEvent = { event: this.event || "message", data: this.data.join("\n") };
        if (this.id !== undefined) event.id = this.id;
        out.push(event);
      }
      this.event = "";
      this.data = [];
      this.id = undefined;
      return;
    }
    if (line.startsWith(":")) {
      this.comments += 1;
      return;
    }
    const colon = line.indexOf(":");
    const field = colon === -1 ? line : line.slice(0, colon);
    let value = colon === -1 ? "" : line.slice(colon + 1);
    if (value.startsWith(" ")) value = value.slice(1);
    if (field === "event") this.event = value;
    else if (field === "data") this.data.push(value);
    else if (field === "id" && !value.includes("\0")) this.id = value;
  }
}

/**
 * Reads `body` to its end, handing over each piece's events (all the events of one piece at once, so a
 * burst redraws once). Resolves when the stream ends; rejects when reading fails or `signal` aborts.
 * `alive` is called for every piece read, events or not (heartbeats included).
 */
export async function readEventStream(
  body: ReadableStream<Uint8Array>,
  onEvents: (events: StreamEvent[]) => void,
  alive: () => void,
  signal: AbortSignal,
): Promise<void> {
  const reader = body.getReader();
  const decoder = new TextDecoder();
  const parser = new EventStreamParser();
  // An abort ends a read that is waiting, whatever the body's source does with the signal.
  const cancel = () => void reader.cancel().catch(() => {});
  signal.addEventListener("abort", cancel);
  try {
    for (;;) {
      if (signal.aborted) throw new DOMException("The stream was stopped.", "AbortError");
      const { done, value } = await reader.read();
      if (signal.aborted) throw new DOMException("The stream was stopped.", "AbortError");
      if (done) break;
      alive();
      const events = parser.feed(decoder.decode(value, { stream: true }));
      if (events.length > 0) onEvents(events);
    }
  } finally {
    signal.removeEventListener("abort", cancel);
    reader.releaseLock();
  }
}
