// Every logical path that torvel-service serves, sent through serviceRequest and the route table, with
// the shapes the screens read.
import { mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { afterAll, beforeAll, describe, expect, it } from "vitest";
import { startService, type RunningService } from "./service";

type Client = typeof import("../../core/service/client");
type Errors = typeof import("../../core/service/errors");
type ServiceErrorType = InstanceType<Errors["ServiceError"]>;

const EMAIL = "bo@example.com";
const PASSWORD = "a long enough password";

let service: RunningService;
let request: Client["serviceRequest"];
let ServiceError: Errors["ServiceError"];
let scratch: string;

beforeAll(async () => {
  service = await startService();
  await service.addUser(EMAIL, PASSWORD);
  scratch = mkdtempSync(join(tmpdir(), "torvel-page-cv-"));
  const cvFile = join(scratch, "cv.txt");
  writeFileSync(cvFile, "Bo Example. Backend engineer. Five years of Go and PostgreSQL, built a payment queue.");
  await service.addCv(EMAIL, cvFile, "Main CV", true);

  process.env.VITE_API_BASE = service.base;
  process.env.VITE_WEBSITE_BASE = service.base;
  request = (await import("../../core/service/client")).serviceRequest;
  ServiceError = (await import("../../core/service/errors")).ServiceError;
  await (await import("../../core/service/signIn")).signInWithPassword(EMAIL, PASSWORD);
});

afterAll(async () => {
  await service?.stop();
  if (scratch) rmSync(scratch, { recursive: true, force: true });
});

async function failure(promise: Promise<unknown>): Promise<ServiceErrorType> {
  const error = await promise.then(
    () => undefined,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(ServiceError);
  return error as ServiceErrorType;
}

interface Session {
  id: string;
  title: string;
  auto_answer: boolean;
  closed_at: string | null;
  summary: string | null;
  summary_notes: string | null;
  expired: boolean;
  max_minutes: number;
}
interface Line {
  id: string;
  message: string;
  is_question: boolean;
}
interface Answer {
  id: string;
  question: string;
  answer: string;
}

describe("account", () => {
  it("reads the signed-in user and the CV summaries", async () => {
    const me = await request<{ user: { email: string } }>("/api/auth/me");
    expect(me.user.email).toBe(EMAIL);
    const { cvs } = await request<{ cvs: Array<Record<string, unknown>> }>("/api/cvs");
    expect(cvs).toHaveLength(1);
    expect(cvs[0]).toEqual({ id: expect.any(String), title: "Main CV", is_primary: true });
  });
});

describe("a session from creation to close", () => {
  it("creates, lists, switches auto-answer, transcribes lines into answers, and closes", async () => {
    const { cvs } = await request<{ cvs: Array<{ id: string }> }>("/api/cvs");
    const created = await request<{ session: Session; max_minutes: number }>("/api/sessions", {
      method: "POST",
      body: {
        title: "Backend engineer · Acme",
        mode: "non-coding",
        language: "en",
        client: "web",
        cv_id: cvs[0].id,
        company: "",
        role: "Backend engineer",
        job_description: "",
        instructions: "Keep answers short.",
        auto_answer: false,
      },
    });
    const id = created.session.id;
    expect(created.max_minutes).toBe(60);
    expect(created.session).toMatchObject({
      title: "Backend engineer · Acme",
      auto_answer: false,
      expired: false,
      summary_notes: null,
    });

    const listed = await request<{ sessions: Session[] }>("/api/sessions?fresh=1");
    expect(listed.sessions.map((s) => s.id)).toContain(id);
    expect(listed.sessions.find((s) => s.id === id)).toMatchObject({ expired: false, summary_notes: null });

    const switched = await request<{ session: Session }>(`/api/sessions/${id}`, {
      method: "PATCH",
      body: { auto_answer: true },
    });
    expect(switched.session.auto_answer).toBe(true);

    const question = "What is your experience with payment systems?";
    const asked = await request<{ success: boolean; transcript: Line; answer?: Answer }>(`/api/sessions/${id}/transcript`, {
      method: "POST",
      body: { speaker: "interviewer", text: question, answer: "auto" },
    });
    expect(asked.success).toBe(true);
    expect(asked.transcript).toMatchObject({ message: question, is_question: true });
    expect(asked.answer?.question).toBe(question);
    expect(asked.answer?.answer).toBeTruthy();

    const remark = await request<{ success: boolean; transcript: Line; answer?: Answer }>(`/api/sessions/${id}/transcript`, {
      method: "POST",
      body: { speaker: "user", text: "I built a payment queue.", answer: "auto" },
    });
    expect(remark.success).toBe(true);
    expect(remark.answer).toBeUndefined();

    const answered = await request<{ answer: Answer }>(`/api/sessions/${id}/answer`, {
      method: "POST",
      body: { transcript_id: remark.transcript.id },
    });
    expect(answered.answer.question).toBe("I built a payment queue.");

    const detail = await request<{ session: Session; transcripts: Line[]; answers: Answer[] }>(`/api/sessions/${id}`);
    expect(detail.session).toMatchObject({ id, expired: false });
    expect(detail.transcripts.map((t) => t.message)).toEqual([question, "I built a payment queue."]);
    expect(detail.answers).toHaveLength(2);

    // A fresh session is not in its last ten minutes: the service's own reason comes through.
    const early = await failure(request(`/api/sessions/${id}/extend`, { method: "POST" }));
    expect(early.status).toBe(409);
    expect(early.message).not.toBe("Request failed.");

    const closed = await request<{ message: string; summary: string; session: Session }>(`/api/sessions/${id}/close`, {
      method: "POST",
    });
    expect(closed.message).toBe("Session finalized.");
    expect(closed.summary).toBeTruthy();
    expect(closed.session).toMatchObject({ id, expired: false, summary: closed.summary, summary_notes: closed.summary });
    expect(closed.session.closed_at).toBeTruthy();

    const late = await failure(
      request(`/api/sessions/${id}/transcript`, { method: "POST", body: { speaker: "interviewer", text: "Hello?", answer: "auto" } }),
    );
    expect(late.status).toBe(409);
  });

  it("reports a session that does not exist with the service's 404", async () => {
    const missing = await failure(request("/api/sessions/no-such-session"));
    expect(missing.status).toBe(404);
    expect(missing.body).toHaveProperty("detail");
  });
});

describe("documents and problem reports", () => {
  it("uploads, lists and deletes documents", async () => {
    const upload = new FormData();
    upload.append("file", new File(["Hash maps give constant-time lookups."], "notes.txt", { type: "text/plain" }));
    const saved = await request<{ message: string; doc: { id: string; filename: string; characters: number } }>(
      "/api/documents/upload",
      { method: "POST", form: upload },
    );
    expect(saved.message).toBe("File processed and saved successfully.");
    expect(saved.doc).toMatchObject({ filename: "notes.txt", characters: 37 });

    const unnamed = new FormData();
    unnamed.append("file", new Blob(["A file the caller gave no name."]));
    const fallback = await request<{ doc: { id: string; filename: string } }>("/api/documents/upload", {
      method: "POST",
      form: unnamed,
    });
    expect(fallback.doc.filename).toBe("document.txt");

    const listed = await request<{ documents: Array<{ id: string; filename: string }> }>("/api/documents");
    expect(listed.documents.map((d) => d.filename).sort()).toEqual(["document.txt", "notes.txt"]);

    expect(await request(`/api/documents/${saved.doc.id}`, { method: "DELETE" })).toEqual({
      message: "Document deleted successfully.",
    });
    const after = await request<{ documents: Array<{ id: string }> }>("/api/documents");
    expect(after.documents.map((d) => d.id)).toEqual([fallback.doc.id]);

    const gone = await failure(request(`/api/documents/${saved.doc.id}`, { method: "DELETE" }));
    expect(gone.status).toBe(404);
  });

  it("sends a problem report with its screenshot", async () => {
    const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 0]);
    const report = new FormData();
    report.append("description", "The answers window stays empty.");
    report.append("app_name", "Torvel web");
    report.append("system", "Linux x86_64, 1280x800");
    report.append("page", "Live session");
    report.append("screenshot", new File([png], "screenshot.png", { type: "image/png" }));
    const received = await request<{ id: string; message: string }>("/api/bug-report", { method: "POST", form: report });
    expect(received.id).toBeTruthy();

    const bad = new FormData();
    bad.append("description", "It broke.");
    bad.append("screenshot", new File(["not a picture"], "screenshot.png"));
    const refused = await failure(request("/api/bug-report", { method: "POST", form: bad }));
    expect(refused.status).toBe(400);
  });
});
