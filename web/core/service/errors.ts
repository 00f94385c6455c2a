// The error type of the service client and the two helpers that read what the service sent back.

/**
 * A failure reported by the service, or decided by the page before or after the exchange.
 * `body` is the parsed response body; it is absent when no response arrived (no tokens, refused route).
 * Transport failures (no connection, name lookup, TLS) are never wrapped in this type.
 */
export class ServiceError extends Error {
  readonly status: number;
  readonly body?: unknown;

  constructor(status: number, message: string, body?: unknown) {
    super(message);
    this.name = "ServiceError";
    this.status = status;
    if (body !== undefined) this.body = body;
  }
}

export function isServiceError(value: unknown): value is ServiceError {
  return value instanceof ServiceError;
}

export const SERVICE_UNREACHABLE = "Could not reach the Veridane service. Check that it is running and try again.";

/**
 * A request that got no answer at all (connection refused or lost, name lookup, TLS). The web engine's
 * own text ("Failed to fetch", "Load failed", "NetworkError when attempting to fetch resource.") means
 * nothing to a user and differs per engine, so it is kept only as `cause`.
 */
export class ServiceUnreachableError extends Error {
  constructor(cause: unknown) {
    super(SERVICE_UNREACHABLE, { cause });
    this.name = "ServiceUnreachableError";
  }
}

/** `fetch` whose transport failures become `ServiceUnreachableError`; an abort stays an abort. */
export async function fetchService(input: string, init?: RequestInit): Promise<Response> {
  try {
    return await fetch(input, init);
  } catch (error) {
    if (error instanceof DOMException && error.name === "AbortError") throw error;
    throw new ServiceUnreachableError(error);
  }
}

/** The body parsed as JSON, or an empty object when it is empty, not JSON, or cannot be read. */
export async function readJsonOrEmpty(response: Response): Promise<unknown> {
  let text: string;
  try {
    text = await response.text();
  } catch {
    return {};
  }
  try {
    return JSON.parse(text);
  } catch {
    return {};
  }
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

/**
 * One message for an error body. The service reports errors as `detail` (a text, an object with
 * `message`, or a list of validation items with `msg`) or as a plain `error` text.
 */
export function extractErrorMessage(body: unknown, fallback: string): string {
  if (!isRecord(body)) return fallback;
  const { detail, error } = body;
  if (typeof detail === "string") return detail;
  if (isRecord(detail) && typeof detail.message === "string" && detail.message !== "") return detail.message;
  if (Array.isArray(detail)) {
    return detail
      .map((item) => (isRecord(item) && item.msg !== undefined && item.msg !== null ? String(item.msg) : ""))
      .join(" ");
  }
  if (typeof error === "string" && error !== "") return error;
  return fallback;
}
