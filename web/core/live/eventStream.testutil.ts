// An event-stream response whose body the test writes piece by piece, as a service would.

export function eventStream(headers: Record<string, string> = { "Content-Type": "text/event-stream" }) {
  let controller!: ReadableStreamDefaultController<Uint8Array>;
  const body = new ReadableStream<Uint8Array>({
    start(c) {
      controller = c;
    },
  });
  const encoder = new TextEncoder();
  let open = true;
  // A reader that cancelled has closed the body already.
  const settle = (action: () => void) => {
    try {
      if (open) action();
    } catch {
      // cancelled by the reader
    }
    open = false;
  };
  return {
    response: new Response(body, { status: 200, headers }),
    send(text: string) {
      try {
        if (open) controller.enqueue(encoder.encode(text));
      } catch {
        open = false;
      }
    },
    end() {
      settle(() => controller.close());
    },
    fail() {
      settle(() => controller.error(new TypeError("network error")));
    },
  };
}

/** One event as the service writes it. */
export function sse(event: string, data: unknown, id?: string): string {
  return `event: ${event}\ndata: ${JSON.stringify(data)}\n${id === undefined ? "" : `id: ${id}\n`}\n`;
}
