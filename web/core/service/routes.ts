// The one place that translates the page's logical API ("/api/sessions", "/api/transcribe", …) into the
// interview service's real paths, bodies and response shapes. Screens never see the service's paths.

import type { CvAdded, CvSummary, SessionRecord } from "./records";

/** Prefix of the interview product's own routes on the service. */
export const TORVEL_API = "/api/v1/torvel";
const B = TORVEL_API;

export type Shaper = (body: unknown) => unknown;

export interface ResolvedRoute {
  refused: false;
  method: string;
  /** Absolute service path, appended to `apiBase`. */
  path: string;
  /** JSON body; when present (even `{}`) the request is sent as JSON. */
  body?: unknown;
  /** Multipart form; never together with `body`. */
  form?: FormData;
  shape?: Shaper;
}

export interface RouteRefusal {
  refused: true;
  status?: number;
  message?: string;
}

export type RouteResolution = ResolvedRoute | RouteRefusal;

/** Thrown by a shaper that cannot make sense of the service's answer. */
export class RouteFailure extends Error {
  readonly status?: number;
  constructor(message?: string, status?: number) {
    super(message ?? "");
    this.name = "RouteFailure";
    if (status !== undefined) this.status = status;
  }
}

interface RouteRequest {
  id?: string;
  body?: unknown;
  form?: FormData;
  /** The logical path's query, when it had one. */
  query?: URLSearchParams;
}

type RowResult = Omit<ResolvedRoute, "refused"> | RouteRefusal;

export interface RouteRow {
  method: string;
  /** Logical path; `{id}` stands for one path segment. */
  path: string;
  resolve(request: RouteRequest): RowResult;
}

export const NOT_AVAILABLE = "This feature is not available.";

function refuse(status: number, message: string): RouteRefusal {
  return { refused: true, status, message };
}

type Dict = Record<string, unknown>;

function isRecord(value: unknown): value is Dict {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function objectBody(body: unknown): Dict {
  if (!isRecord(body)) throw new RouteFailure();
  return body;
}

/** Adds `summary_notes` and `expired`; an absent session stays absent. */
export function normaliseSession(session: unknown): SessionRecord | null | undefined {
  if (session === null || session === undefined) return session;
  if (!isRecord(session)) throw new RouteFailure();
  const closedAt = session.closed_at;
  return {
    ...session,
    summary_notes: (session.summary as string | null | undefined) ?? null,
    expired: (closedAt === null || closedAt === undefined || closedAt === "") && session.is_open === false,
  } as SessionRecord;
}

function withSession(body: unknown): Dict {
  const source = objectBody(body);
  if (!("session" in source) || source.session === undefined) return { ...source };
  return { ...source, session: normaliseSession(source.session) };
}

function listOf(value: unknown): unknown[] {
  if (value === undefined || value === null) return [];
  if (!Array.isArray(value)) throw new RouteFailure();
  return value;
}

function cvSummary(item: unknown): CvSummary {
  const cv = objectBody(item);
  const summary: CvSummary = { id: cv.id as CvSummary["id"], title: cv.title as string, is_primary: Boolean(cv.is_primary) };
  if (typeof cv.ats_score === "number") summary.ats_score = cv.ats_score;
  return summary;
}

/** A stored CV with what the service read from its file: `pages` (0 when not paged) and `words`. */
function cvAdded(body: unknown): CvAdded {
  const source = objectBody(body);
  return {
    cv: cvSummary(source),
    pages: typeof source.pages === "number" ? source.pages : 0,
    words: typeof source.words === "number" ? source.words : 0,
  };
}

function hasValue(value: unknown): boolean {
  return value !== undefined && value !== null;
}

/** The session-creation body: a fixed set of fields, optional ones only when filled in. */
function sessionCreationBody(body: unknown): Dict {
  const source = isRecord(body) ? body : {};
  const out: Dict = {};
  for (const key of ["title", "mode", "language", "client"]) {
    if (hasValue(source[key])) out[key] = source[key];
  }
  for (const key of ["cv_id", "company", "role", "job_description", "instructions", "auto_answer"]) {
    if (hasValue(source[key]) && source[key] !== "") out[key] = source[key];
  }
  return out;
}

/** `since=<cursor>` when the logical query holds a cursor of the service's shape ("<rows>.<rows>"). */
function sinceQuery(query: URLSearchParams | undefined): string | undefined {
  const since = query?.get("since");
  return since && /^\d{1,18}\.\d{1,18}$/.test(since) ? `since=${since}` : undefined;
}

/** `cursor=<cursor>` for the session's event stream, from the same cursor shape. */
function cursorQuery(query: URLSearchParams | undefined): string | undefined {
  const cursor = query?.get("cursor");
  return cursor && /^\d{1,18}\.\d{1,18}$/.test(cursor) ? `cursor=${cursor}` : undefined;
}

// Multipart helpers. FormData.get gives a string for a text field and a File for a file part.

function filePart(form: FormData | undefined, name: string): Blob | undefined {
  const value = form?.get(name);
  return value === null || value === undefined || typeof value === "string" ? undefined : value;
}

function textPart(form: FormData | undefined, name: string): string | undefined {
  const value = form?.get(name);
  return typeof value === "string" ? value : undefined;
}

/**
 * The file name the caller gave, else `fallback`. A Blob appended without a name comes back from
 * FormData as a File named "blob", which counts as no name.
 */
function fileNameOf(part: Blob, fallback: string): string {
  const name = (part as Partial<File>).name;
  return typeof name === "string" && name !== "" && name !== "blob" ? name : fallback;
}

function formWith(parts: Array<[string, Blob | string, string?]>): FormData {
  const form = new FormData();
  for (const [name, value, fileName] of parts) {
    if (typeof value === "string") form.append(name, value);
    else form.append(name, value, fileName);
  }
  return form;
}

/**
 * An id that can stand as one path segment without changing which path is requested: URL parsing turns
 * "\" into "/", drops everything after "#", and resolves "." and ".." (also when percent-encoded).
 */
export function isSafeSegment(id: string): boolean {
  if (id === "" || /[/\\?#]/.test(id)) return false;
  const decodedDots = id.replace(/%2e/gi, ".");
  return decodedDots !== "." && decodedDots !== "..";
}

/** The caller's JSON body, unchanged. */
const jsonAsGiven = (r: RouteRequest) => ({ body: r.body });

/** The rows, tried in order; the first match wins. */
export const RouteTable: readonly RouteRow[] = [
  row("GET", "/api/auth/me", "GET", () => `${B}/me`, () => ({})),
  // Deleting the account with everything kept for it; the body carries the account's password.
  row("DELETE", "/api/auth/me", "DELETE", () => `${B}/me`, jsonAsGiven),
  row("GET", "/api/sessions", "GET", () => `${B}/console/sessions?limit=50`, () => ({
    shape: (body) => ({ sessions: listOf(objectBody(body).sessions).map(normaliseSession) }),
  })),
  row("POST", "/api/sessions", "POST", () => `${B}/console/sessions`, (r) => ({
    body: sessionCreationBody(r.body),
    shape: (body) => {
      const shaped = withSession(body);
      if (isRecord(shaped.session)) shaped.max_minutes = shaped.session.max_minutes;
      return shaped;
    },
  })),
  row("GET", "/api/sessions/{id}", "GET", (id) => `${B}/console/sessions/${id}`, (r) => ({
    shape: withSession,
    // Only what is new since an earlier read's cursor; a service that keeps no cursor sends everything.
    query: sinceQuery(r.query),
  })),
  // The session's event stream (text/event-stream), read by `serviceStream`, never as JSON.
  row("GET", "/api/sessions/{id}/events", "GET", (id) => `${B}/console/sessions/${id}/events`, (r) => ({
    query: cursorQuery(r.query),
  })),
  row("POST", "/api/sessions/{id}/transcript", "POST", (id) => `${B}/console/sessions/${id}/transcript`, (r) => ({
    ...jsonAsGiven(r),
    shape: (body) => {
      const source = objectBody(body);
      return { success: !source.error, ...source };
    },
  })),
  row("PATCH", "/api/sessions/{id}", "PATCH", (id) => `${B}/console/sessions/${id}`, (r) => ({
    ...jsonAsGiven(r),
    shape: withSession,
  })),
  row("DELETE", "/api/sessions/{id}", "DELETE", (id) => `${B}/console/sessions/${id}`, () => ({})),
  row("POST", "/api/sessions/{id}/answer", "POST", (id) => `${B}/console/sessions/${id}/answer`, jsonAsGiven),
  row("POST", "/api/sessions/{id}/extend", "POST", (id) => `${B}/console/sessions/${id}/extend`, (r) => ({
    body: r.body ?? {},
    shape: withSession,
  })),
  row("POST", "/api/sessions/{id}/screenshot", "POST", (id) => `${B}/console/sessions/${id}/screenshot`, (r) => {
    const image = filePart(r.form, "image");
    if (!image) return refuse(400, "No screenshot to send.");
    return { form: formWith([["image", image, fileNameOf(image, "screenshot.png")]]) };
  }),
  row("POST", "/api/sound-test", "POST", () => `${B}/console/sound-test`, (r) => {
    const audio = filePart(r.form, "audio");
    if (!audio) return refuse(400, "No audio to test.");
    const language = textPart(r.form, "language");
    return {
      form: formWith([
        ["audio", audio, fileNameOf(audio, "test.wav")],
        ["language", language ? language : "en"],
      ]),
    };
  }),
  row("GET", "/api/cvs", "GET", () => "/api/v1/cvs?page=1&page_size=50", () => ({
    // `can_upload`: the service takes CVs through its API; without it they are added on its website.
    shape: (body) => {
      const source = objectBody(body);
      return { cvs: listOf(source.items).map(cvSummary), can_upload: source.can_upload === true };
    },
  })),
  row("POST", "/api/cvs/upload", "POST", () => "/api/v1/cvs", (r) => {
    const file = filePart(r.form, "file");
    if (!file) return refuse(400, "No file uploaded.");
    const parts: Array<[string, Blob | string, string?]> = [["file", file, fileNameOf(file, "cv.txt")]];
    const title = textPart(r.form, "title");
    if (title) parts.push(["title", title]);
    if (textPart(r.form, "primary") === "1") parts.push(["primary", "1"]);
    return { form: formWith(parts), shape: cvAdded };
  }),
  row("POST", "/api/documents/{id}/cv", "POST", (id) => `${B}/console/documents/${id}/cv`, (r) => ({
    body: isRecord(r.body) ? r.body : {},
    shape: cvAdded,
  })),
  row("POST", "/api/sessions/{id}/close", "POST", (id) => `${B}/console/sessions/${id}/close`, () => ({
    shape: (body) => {
      const session = normaliseSession(objectBody(body).session);
      return { message: "Session finalized.", summary: session?.summary ?? null, session };
    },
  })),
  {
    method: "POST",
    path: "/api/transcribe",
    resolve: (r) => {
      // The session travels in the form and becomes part of the service path, never a form field.
      const sessionId = textPart(r.form, "sessionId");
      const audio = filePart(r.form, "audio");
      if (!sessionId || !isSafeSegment(sessionId) || !audio) return refuse(400, "No audio to transcribe.");
      const parts: Array<[string, Blob, string]> = [["audio", audio, fileNameOf(audio, "clip.webm")]];
      const voice = filePart(r.form, "voice");
      if (voice) parts.push(["voice", voice, fileNameOf(voice, "voice.wav")]);
      return { method: "POST", path: `${B}/console/sessions/${sessionId}/transcribe`, form: formWith(parts) };
    },
  },
  row("GET", "/api/documents", "GET", () => `${B}/console/documents`, () => ({})),
  row("POST", "/api/documents/upload", "POST", () => `${B}/console/documents`, (r) => {
    const file = filePart(r.form, "file");
    if (!file) return refuse(400, "No file uploaded.");
    return {
      form: formWith([["file", file, fileNameOf(file, "document.txt")]]),
      shape: (body) => ({ message: "File processed and saved successfully.", doc: body }),
    };
  }),
  row("DELETE", "/api/documents/{id}", "DELETE", (id) => `${B}/console/documents/${id}`, () => ({
    shape: () => ({ message: "Document deleted successfully." }),
  })),
  row("POST", "/api/bug-report", "POST", () => `${B}/bug-report`, (r) => {
    const description = textPart(r.form, "description");
    if (!r.form || !description) return refuse(400, "Describe the problem first.");
    return { form: r.form };
  }),
];

/**
 * A row whose service path depends only on the `{id}` of the logical path. `build` gives the body, form
 * and shaper (or a refusal); the row fills in the service method and path.
 */
function row(
  method: string,
  path: string,
  serviceMethod: string,
  servicePath: (id: string) => string,
  build: (request: RouteRequest) => (Partial<Omit<ResolvedRoute, "refused">> & { query?: string }) | RouteRefusal,
): RouteRow {
  return {
    method,
    path,
    resolve(request) {
      const built = build(request);
      if ("refused" in built && built.refused) return built;
      const { body, form, shape, query } = built as Partial<ResolvedRoute> & { query?: string };
      const path = servicePath(request.id ?? "");
      const resolved: Omit<ResolvedRoute, "refused"> = { method: serviceMethod, path: query ? `${path}?${query}` : path };
      if (form !== undefined) resolved.form = form;
      else if (body !== undefined) resolved.body = body;
      if (shape) resolved.shape = shape;
      return resolved;
    },
  };
}

const patterns = new Map<string, RegExp>();

function patternOf(path: string): RegExp {
  let pattern = patterns.get(path);
  if (!pattern) {
    const source = path
      .split("{id}")
      .map((piece) => piece.replace(/[.*+?^${}()|[\]\\]/g, "\\$&"))
      .join("([^/]+)");
    pattern = new RegExp(`^${source}$`);
    patterns.set(path, pattern);
  }
  return pattern;
}

/**
 * Finds the service request for a logical one. Only the part of `path` before the first "?" is matched;
 * the method is compared in upper case. The `{id}` is put into the service path exactly as it came.
 */
export function resolveRoute(path: string, method: string, body?: unknown, form?: FormData): RouteResolution {
  const question = path.indexOf("?");
  const logicalPath = question === -1 ? path : path.slice(0, question);
  const upperMethod = method.toUpperCase();
  for (const candidate of RouteTable) {
    if (candidate.method !== upperMethod) continue;
    const match = patternOf(candidate.path).exec(logicalPath);
    if (!match) continue;
    const id = match[1];
    if (id !== undefined && !isSafeSegment(id)) continue;
    const query = question === -1 ? undefined : new URLSearchParams(path.slice(question + 1));
    const result = candidate.resolve({ id, body, form, query });
    if ("refused" in result && result.refused) return result;
    return { refused: false, ...(result as Omit<ResolvedRoute, "refused">) };
  }
  return refuse(404, NOT_AVAILABLE);
}
