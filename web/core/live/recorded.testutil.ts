// Session reads and posts as torvel-service sends them (recorded from a real run, ids shortened), and a
// fetch stand-in that answers the engine's requests from them. Tests go through the real service client
// and route table, so the shaping (`expired`, `success`, …) is the one the screens see.

import { TOKENS_KEY } from "../service/tokenStore";
import { json, recordFetch, type Answer, type RecordedRequest } from "../service/recordedFetch.testutil";

export const SESSION_ID = "6f0c2d1e-77aa-4b1c-9d3e-5a2b8c1f0e91";
export const BASE = `/api/v1/torvel/console/sessions/${SESSION_ID}`;

/** A session row as the service writes it. */
export function sessionBody(overrides: Record<string, unknown> = {}) {
  return {
    id: SESSION_ID,
    title: "Backend Engineer · Nordlys",
    mode: "non-coding",
    language: "en",
    client: "web",
    cv_id: null,
    company: "Nordlys",
    role: "Backend Engineer",
    job_description: "",
    instructions: "",
    auto_answer: true,
    max_minutes: 60,
    created_at: "2025-03-04T09:00:00.000Z",
    ends_at: "2025-03-04T10:00:00.000Z",
    closed_at: null,
    is_open: true,
    can_extend: false,
    summary: null,
    ...overrides,
  };
}

export function line(id: string, createdAt: string, overrides: Record<string, unknown> = {}) {
  return {
    id,
    speaker: "interviewer",
    message: `Line ${id}?`,
    is_question: true,
    created_at: createdAt,
    ...overrides,
  };
}

export function answer(id: string, createdAt: string, overrides: Record<string, unknown> = {}) {
  return {
    id,
    question: `Line ${id}?`,
    answer: `Answer ${id}.`,
    transcript_id: null,
    created_at: createdAt,
    ...overrides,
  };
}

export function detailBody(parts: { session?: Record<string, unknown>; transcripts?: unknown[]; answers?: unknown[] } = {}) {
  return { session: sessionBody(parts.session), transcripts: parts.transcripts ?? [], answers: parts.answers ?? [] };
}

export type Route = (request: RecordedRequest, body: any) => Answer;

/** Answers each request by "METHOD /service/path"; anything else is the service's 404. */
export function serviceAt(routes: Record<string, Route>) {
  localStorage.setItem(TOKENS_KEY, JSON.stringify({ access: "access-1", refresh: "refresh-1" }));
  return recordFetch((request) => {
    const path = new URL(request.url).pathname;
    const route = routes[`${request.method} ${path}`];
    const body = typeof request.body === "string" ? JSON.parse(request.body) : request.body;
    return route ? route(request, body) : json(404, { detail: "Not found." });
  });
}

export { json };
