// A stand-in for `fetch` that records every request and answers from a handler, for tests about what
// the page sends.
import { vi } from "vitest";

export interface RecordedRequest {
  url: string;
  method: string;
  headers: Record<string, string>;
  /** The JSON text, the FormData, or undefined. */
  body: unknown;
}

export type Answer = Response | Promise<Response>;
export type FetchHandler = (request: RecordedRequest, index: number) => Answer;

export function json(status: number, value: unknown): Response {
  return new Response(JSON.stringify(value), { status, headers: { "Content-Type": "application/json" } });
}

export function text(status: number, body: string): Response {
  return new Response(body, { status });
}

export function recordFetch(handler: FetchHandler = () => json(200, {})) {
  const requests: RecordedRequest[] = [];
  const fetchStub = vi.fn(async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const request: RecordedRequest = {
      url: String(input),
      method: init.method ?? "GET",
      headers: Object.fromEntries(new Headers(init.headers).entries()),
      body: init.body,
    };
    requests.push(request);
    return handler(request, requests.length - 1);
  });
  vi.stubGlobal("fetch", fetchStub);
  return { requests };
}

/** A promise with its settle functions exposed, to hold a response back. */
export function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}
