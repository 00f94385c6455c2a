// Wraps the real fetch to note each request (method, path) and keep its promise, so a test can wait for
// a request that the page sends in the background.

export interface Sent {
  method: string;
  path: string;
  body: unknown;
  done: Promise<Response>;
}

export function recordRealFetch(): { sent: Sent[]; restore: () => void } {
  const real = globalThis.fetch;
  const sent: Sent[] = [];
  globalThis.fetch = (input: RequestInfo | URL, init?: RequestInit) => {
    const url = new URL(String(input instanceof Request ? input.url : input));
    const done = real(input, init);
    sent.push({ method: init?.method ?? "GET", path: url.pathname, body: init?.body, done });
    return done;
  };
  return { sent, restore: () => void (globalThis.fetch = real) };
}
