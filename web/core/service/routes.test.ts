import { describe, expect, it } from "vitest";
import { NOT_AVAILABLE, normaliseSession, resolveRoute, type ResolvedRoute } from "./routes";

const B = "/api/v1/torvel";

function form(parts: Record<string, string | File>): FormData {
  const data = new FormData();
  for (const [name, value] of Object.entries(parts)) data.append(name, value);
  return data;
}

const wav = (name: string) => new File(["RIFF"], name, { type: "audio/wav" });

/** The form as [part name, text value or "file:<file name>"] in order. */
function partsOf(data: FormData | undefined): Array<[string, string]> {
  return [...(data?.entries() ?? [])].map(([name, value]) => [
    name,
    typeof value === "string" ? value : `file:${value.name}`,
  ]);
}

function resolved(path: string, method: string, body?: unknown, data?: FormData): ResolvedRoute {
  const route = resolveRoute(path, method, body, data);
  if (route.refused) throw new Error(`refused: ${route.status} ${route.message}`);
  return route;
}

describe("resolveRoute: where each logical request goes and what it carries", () => {
  const body = { speaker: "user", text: "hello", answer: "auto" };
  // [logical method, logical path, caller body, caller form, service method, service path, JSON sent, parts sent]
  const cases: Array<[string, string, unknown, FormData | undefined, string, string, unknown, Array<[string, string]>]> = [
    ["GET", "/api/auth/me", undefined, undefined, "GET", `${B}/me`, undefined, []],
    ["GET", "/api/sessions", { ignored: 1 }, undefined, "GET", `${B}/console/sessions?limit=50`, undefined, []],
    ["GET", "/api/sessions?page=3&x=/y", undefined, undefined, "GET", `${B}/console/sessions?limit=50`, undefined, []],
    ["GET", "/api/sessions/s-1", undefined, undefined, "GET", `${B}/console/sessions/s-1`, undefined, []],
    // A read cursor goes along; anything else in the query, or a cursor of another shape, does not.
    ["GET", "/api/sessions/s-1?since=12.7", undefined, undefined, "GET", `${B}/console/sessions/s-1?since=12.7`, undefined, []],
    ["GET", "/api/sessions/s-1?since=12.7&x=1", undefined, undefined, "GET", `${B}/console/sessions/s-1?since=12.7`, undefined, []],
    ["GET", "/api/sessions/s-1?since=1.2%26x%3D1", undefined, undefined, "GET", `${B}/console/sessions/s-1`, undefined, []],
    ["GET", "/api/sessions/s-1?x=1", undefined, undefined, "GET", `${B}/console/sessions/s-1`, undefined, []],
    ["post", "/api/sessions/42/transcript", body, undefined, "POST", `${B}/console/sessions/42/transcript`, body, []],
    ["PATCH", "/api/sessions/42", { auto_answer: false }, undefined, "PATCH", `${B}/console/sessions/42`, { auto_answer: false }, []],
    ["POST", "/api/sessions/42/answer", { transcript_id: 7 }, undefined, "POST", `${B}/console/sessions/42/answer`, { transcript_id: 7 }, []],
    ["POST", "/api/sessions/42/extend", undefined, undefined, "POST", `${B}/console/sessions/42/extend`, {}, []],
    ["POST", "/api/sessions/42/extend", { client: "web" }, undefined, "POST", `${B}/console/sessions/42/extend`, { client: "web" }, []],
    ["GET", "/api/cvs", undefined, undefined, "GET", "/api/v1/cvs?page=1&page_size=50", undefined, []],
    ["POST", "/api/sessions/42/close", { reason: "x" }, undefined, "POST", `${B}/console/sessions/42/close`, undefined, []],
    ["GET", "/api/documents", undefined, undefined, "GET", `${B}/console/documents`, undefined, []],
    ["DELETE", "/api/sessions/42", undefined, undefined, "DELETE", `${B}/console/sessions/42`, undefined, []],
    ["delete", "/api/documents/d%201", undefined, undefined, "DELETE", `${B}/console/documents/d%201`, undefined, []],
    // Multipart rows build a new form in a fixed order and name unnamed files.
    ["POST", "/api/sessions/42/screenshot", undefined, form({ image: new File(["png"], "shot.png"), extra: "x" }),
      "POST", `${B}/console/sessions/42/screenshot`, undefined, [["image", "file:shot.png"]]],
    ["POST", "/api/sessions/42/screenshot", undefined, form({ image: new File(["png"], "") }),
      "POST", `${B}/console/sessions/42/screenshot`, undefined, [["image", "file:screenshot.png"]]],
    ["POST", "/api/sound-test", undefined, form({ language: "de", audio: wav("mic.wav") }),
      "POST", `${B}/console/sound-test`, undefined, [["audio", "file:mic.wav"], ["language", "de"]]],
    ["POST", "/api/sound-test", undefined, form({ audio: new File(["x"], "") }),
      "POST", `${B}/console/sound-test`, undefined, [["audio", "file:test.wav"], ["language", "en"]]],
    ["POST", "/api/transcribe", undefined, form({ sessionId: "abc", audio: wav("speech.wav"), voice: wav("voice.wav") }),
      "POST", `${B}/console/sessions/abc/transcribe`, undefined, [["audio", "file:speech.wav"], ["voice", "file:voice.wav"]]],
    ["POST", "/api/transcribe", undefined, form({ sessionId: "abc", audio: new File(["x"], "") }),
      "POST", `${B}/console/sessions/abc/transcribe`, undefined, [["audio", "file:clip.webm"]]],
    ["POST", "/api/documents/upload", undefined, form({ file: new File(["notes"], "notes.md"), title: "t" }),
      "POST", `${B}/console/documents`, undefined, [["file", "file:notes.md"]]],
    ["POST", "/api/documents/upload", undefined, form({ file: new File(["notes"], "") }),
      "POST", `${B}/console/documents`, undefined, [["file", "file:document.txt"]]],
    // A CV upload sends the file, a title only when given, and "primary" only when asked for.
    ["POST", "/api/cvs/upload", undefined, form({ file: new File(["cv"], "ana.pdf"), title: "", primary: "0" }),
      "POST", "/api/v1/cvs", undefined, [["file", "file:ana.pdf"]]],
    ["POST", "/api/cvs/upload", undefined, form({ primary: "1", file: new File(["cv"], ""), title: "Mine" }),
      "POST", "/api/v1/cvs", undefined, [["file", "file:cv.txt"], ["title", "Mine"], ["primary", "1"]]],
    ["POST", "/api/documents/d1/cv", undefined, undefined, "POST", `${B}/console/documents/d1/cv`, {}, []],
  ];

  it.each(cases)("%s %s", (method, path, callerBody, callerForm, serviceMethod, servicePath, sentBody, sentParts) => {
    const route = resolved(path, method, callerBody, callerForm);
    expect(route.method).toBe(serviceMethod);
    expect(route.path).toBe(servicePath);
    expect(route.body).toEqual(sentBody);
    expect(partsOf(route.form)).toEqual(sentParts);
    if (sentParts.length === 0) expect(route.form).toBeUndefined();
  });

  it("keeps the caller's file contents and names a Blob appended without a name", async () => {
    const data = new FormData();
    data.append("sessionId", "s1");
    data.append("audio", new Blob(["pcm-bytes"], { type: "audio/wav" }));
    data.append("voice", new Blob(["voice-bytes"]));
    const route = resolved("/api/transcribe", "POST", undefined, data);
    const audio = route.form?.get("audio") as File;
    expect(audio.name).toBe("clip.webm");
    expect(await audio.text()).toBe("pcm-bytes");
    expect((route.form?.get("voice") as File).name).toBe("voice.wav");
    expect(route.form?.has("sessionId")).toBe(false);
  });

  it("forwards the problem-report form unchanged, unknown parts included", () => {
    const data = form({ description: "It froze", app_name: "Torvel web", mystery: "kept", screenshot: new File(["j"], "screenshot.jpg") });
    const route = resolved("/api/bug-report", "POST", undefined, data);
    expect(route.path).toBe(`${B}/bug-report`);
    expect(route.form).toBe(data);
    expect(route.body).toBeUndefined();
  });

  it("builds the session-creation body from a fixed set of fields", () => {
    const route = resolved("/api/sessions", "POST", {
      title: "Backend role",
      mode: "coding",
      language: undefined,
      client: "desktop",
      cv_id: 3,
      company: "",
      role: "Engineer",
      job_description: "",
      instructions: null,
      auto_answer: false,
      unexpected: "dropped",
    });
    expect(route.method).toBe("POST");
    expect(route.path).toBe(`${B}/console/sessions`);
    expect(JSON.parse(JSON.stringify(route.body))).toEqual({
      title: "Backend role",
      mode: "coding",
      client: "desktop",
      cv_id: 3,
      role: "Engineer",
      auto_answer: false,
    });
  });

  describe("refusals", () => {
    const audio = wav("speech.wav");
    const refusals: Array<[string, string, string, FormData | undefined, number, string]> = [
      ["unknown path", "GET", "/api/nothing", undefined, 404, NOT_AVAILABLE],
      ["PATCH on a transcript path", "PATCH", "/api/sessions/42/transcript", undefined, 404, NOT_AVAILABLE],
      ["id with a slash", "GET", "/api/sessions/a/b", undefined, 404, NOT_AVAILABLE],
      ["empty id", "GET", "/api/sessions//close", undefined, 404, NOT_AVAILABLE],
      ["trailing slash", "GET", "/api/sessions/", undefined, 404, NOT_AVAILABLE],
      ["dot-dot id", "DELETE", "/api/documents/..", undefined, 404, NOT_AVAILABLE],
      ["encoded dot-dot id", "GET", "/api/sessions/%2E%2e", undefined, 404, NOT_AVAILABLE],
      ["backslash id", "GET", "/api/sessions/..\\..\\cvs", undefined, 404, NOT_AVAILABLE],
      ["fragment in id", "POST", "/api/sessions/1#/close", undefined, 404, NOT_AVAILABLE],
      ["unknown method", "PUT", "/api/sessions", undefined, 404, NOT_AVAILABLE],
      ["screenshot without image", "POST", "/api/sessions/1/screenshot", form({ picture: new File(["p"], "p.png") }), 400, "No screenshot to send."],
      ["screenshot with no form", "POST", "/api/sessions/1/screenshot", undefined, 400, "No screenshot to send."],
      ["image given as text", "POST", "/api/sessions/1/screenshot", form({ image: "data:image/png;base64,AA" }), 400, "No screenshot to send."],
      ["sound test without audio", "POST", "/api/sound-test", form({ language: "en" }), 400, "No audio to test."],
      ["transcription without sessionId", "POST", "/api/transcribe", form({ audio }), 400, "No audio to transcribe."],
      ["transcription without audio", "POST", "/api/transcribe", form({ sessionId: "1" }), 400, "No audio to transcribe."],
      ["transcription for a path-changing session id", "POST", "/api/transcribe", form({ sessionId: "../../documents", audio }), 400, "No audio to transcribe."],
      ["transcription for a session id with a query", "POST", "/api/transcribe", form({ sessionId: "1?x=", audio }), 400, "No audio to transcribe."],
      ["upload without file", "POST", "/api/documents/upload", form({ name: "x" }), 400, "No file uploaded."],
      ["report with empty description", "POST", "/api/bug-report", form({ description: "", app_name: "Torvel web" }), 400, "Describe the problem first."],
      ["report with no form", "POST", "/api/bug-report", undefined, 400, "Describe the problem first."],
    ];
    it.each(refusals)("%s", (_name, method, path, data, status, message) => {
      expect(resolveRoute(path, method, undefined, data)).toEqual({ refused: true, status, message });
    });
  });
});

describe("response shapers", () => {
  const shape = (method: string, path: string, body: unknown) => {
    const route = resolved(path, method, {}, form({ file: new File(["x"], "a.txt") }));
    return route.shape ? route.shape(body) : body;
  };
  const open = { id: 1, summary: null, closed_at: null, is_open: true, max_minutes: 60 };
  const expired = { id: 2, summary: null, closed_at: null, is_open: false };
  const closed = { id: 3, summary: "Went well.", closed_at: "2024-05-01T10:00:00Z", is_open: false };

  it("normaliseSession adds summary_notes and expired, and leaves an absent session absent", () => {
    expect(normaliseSession(open)).toEqual({ ...open, summary_notes: null, expired: false });
    expect(normaliseSession(expired)).toMatchObject({ expired: true });
    expect(normaliseSession({ ...expired, closed_at: "" })).toMatchObject({ expired: true });
    expect(normaliseSession(closed)).toMatchObject({ expired: false, summary_notes: "Went well." });
    expect(normaliseSession(null)).toBeNull();
    expect(normaliseSession(undefined)).toBeUndefined();
  });

  it("lists sessions normalised, and an empty list when the service sent none", () => {
    expect(shape("GET", "/api/sessions", { sessions: [open, expired] })).toEqual({
      sessions: [normaliseSession(open), normaliseSession(expired)],
    });
    expect(shape("GET", "/api/sessions", {})).toEqual({ sessions: [] });
  });

  it("normalises the session of creation, read, auto-answer change and extension", () => {
    expect(shape("POST", "/api/sessions", { session: open })).toEqual({
      session: normaliseSession(open),
      max_minutes: 60,
    });
    const detail = { session: expired, transcripts: [{ id: 1 }], answers: [] };
    expect(shape("GET", "/api/sessions/2", detail)).toEqual({ ...detail, session: normaliseSession(expired) });
    expect(shape("PATCH", "/api/sessions/1", { session: open })).toEqual({ session: normaliseSession(open) });
    expect(shape("POST", "/api/sessions/1/extend", { session: open, note: "n" })).toEqual({
      session: normaliseSession(open),
      note: "n",
    });
    expect(shape("GET", "/api/sessions/2", { transcripts: [] })).toEqual({ transcripts: [] });
  });

  it("marks transcript posts successful unless they carry an error; the service's own success wins", () => {
    expect(shape("POST", "/api/sessions/1/transcript", { transcript: { id: 5 } })).toEqual({
      success: true,
      transcript: { id: 5 },
    });
    expect(shape("POST", "/api/sessions/1/transcript", { error: "No answer." })).toEqual({
      success: false,
      error: "No answer.",
    });
    expect(shape("POST", "/api/sessions/1/transcript", { success: false })).toEqual({ success: false });
    expect(shape("POST", "/api/sessions/1/transcript", {})).toEqual({ success: true });
  });

  it("cuts CVs down to their summary", () => {
    const items = [
      { id: 1, title: "Main", is_primary: 1, ats_score: 71.5, text: "long" },
      { id: 2, title: "Old", ats_score: "n/a" },
    ];
    expect(shape("GET", "/api/cvs", { items, total: 2 })).toEqual({
      cvs: [
        { id: 1, title: "Main", is_primary: true, ats_score: 71.5 },
        { id: 2, title: "Old", is_primary: false },
      ],
      can_upload: false,
    });
    // Only a service that says so takes CVs through its API.
    expect(shape("GET", "/api/cvs", { can_upload: true })).toEqual({ cvs: [], can_upload: true });
    expect(shape("GET", "/api/cvs", { can_upload: "yes" })).toEqual({ cvs: [], can_upload: false });
  });

  it("gives a stored CV with what was read from it", () => {
    const stored = { id: "c1", title: "Ana", is_primary: true, pages: 2, words: 612, filename: "ana.pdf" };
    expect(shape("POST", "/api/cvs/upload", stored)).toEqual({
      cv: { id: "c1", title: "Ana", is_primary: true },
      pages: 2,
      words: 612,
    });
    expect(shape("POST", "/api/documents/d1/cv", { id: "c2", title: "B" })).toEqual({
      cv: { id: "c2", title: "B", is_primary: false },
      pages: 0,
      words: 0,
    });
  });

  it("closing gives the fixed message and the summary of the returned session", () => {
    expect(shape("POST", "/api/sessions/3/close", { message: "closed ok", session: closed })).toEqual({
      message: "Session finalized.",
      summary: "Went well.",
      session: normaliseSession(closed),
    });
  });

  it("wraps an upload whole under doc and drops a deletion's body", () => {
    const upload = { document: { id: 9, filename: "a.txt", characters: 1 } };
    expect(shape("POST", "/api/documents/upload", upload)).toEqual({
      message: "File processed and saved successfully.",
      doc: upload,
    });
    expect(shape("DELETE", "/api/documents/9", { ok: true, id: 9 })).toEqual({ message: "Document deleted successfully." });
  });

  it("passes other bodies through untouched", () => {
    const me = { user: { email: "a@b.c" } };
    expect(shape("GET", "/api/auth/me", me)).toBe(me);
  });

  it("fails on bodies it cannot shape", () => {
    expect(() => shape("GET", "/api/sessions", null)).toThrow();
    expect(() => shape("GET", "/api/sessions", { sessions: "none" })).toThrow();
    expect(() => shape("GET", "/api/cvs", { items: [7] })).toThrow();
  });
});
