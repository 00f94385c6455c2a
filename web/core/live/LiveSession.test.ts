// The engine against recorded service answers, with fake timers driving the poll, the clock, meeting
// detection and the end confirmation.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { deferred } from "../service/recordedFetch.testutil";
import { SERVICE_UNREACHABLE } from "../service/errors";
import { LiveSession, type LiveSessionDeps, type Listening } from "./LiveSession";
import { BASE, SESSION_ID, answer, detailBody, json, line, serviceAt, sessionBody } from "./recorded.testutil";
import { eventStream, sse } from "./eventStream.testutil";
import { FEED_RETRY_MS } from "./sessionFeed";

const START = Date.parse("2025-03-04T09:00:00.000Z");

function fakeListening() {
  const calls: string[] = [];
  const listening: Listening = {
    start: async () => void calls.push("start"),
    stop: () => void calls.push("stop"),
  };
  return { listening, calls };
}

function fakeNative(answers: Record<string, (args: Record<string, unknown>) => unknown> = {}) {
  const calls: Array<[string, Record<string, unknown>]> = [];
  const handlers = new Map<string, (payload: unknown) => void>();
  const unlistened: string[] = [];
  const invoke = vi.fn(async (name: string, args: Record<string, unknown> = {}) => {
    calls.push([name, args]);
    const answerFor = answers[name];
    return answerFor ? answerFor(args) : null;
  }) as unknown as LiveSessionDeps["invoke"];
  const listen = (async (event: string, handler: (payload: unknown) => void) => {
    handlers.set(event, handler);
    return () => void unlistened.push(event);
  }) as LiveSessionDeps["listen"];
  const emit = (event: string) => handlers.get(event)?.(null);
  return { invoke, listen, calls, emit, unlistened, names: () => calls.map(([name]) => name) };
}

function engineWith(deps: Partial<LiveSessionDeps> = {}) {
  const navigate = vi.fn();
  const engine = new LiveSession(SESSION_ID, {
    desktop: false,
    navigate,
    readHidden: () => true,
    applyHidden: async () => true,
    ...deps,
  });
  return { engine, navigate };
}

const reads = (requests: { method: string; url: string }[]) =>
  requests.filter((r) => r.method === "GET" && new URL(r.url).pathname === BASE).length;

beforeEach(() => {
  vi.useFakeTimers({ now: START + 10 * 60_000 });
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("the session's event stream", () => {
  it("pauses the poll while it is up, grows the answer as its words arrive, and polls at once when it breaks", async () => {
    const streams = [eventStream(), eventStream()];
    const { requests } = serviceAt({
      [`GET ${BASE}`]: () => json(200, { ...detailBody({ answers: [answer("a0", "2025-03-04T09:01:00.000Z")] }), cursor: "3.1" }),
      [`GET ${BASE}/events`]: () => streams.shift()!.response,
    });
    const opened = [...streams];
    const { engine } = engineWith();
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.streaming).toBe(true);
    const asked = requests.find((r) => new URL(r.url).pathname === `${BASE}/events`)!;
    expect(new URL(asked.url).search).toBe("?cursor=3.1");
    expect(asked.headers.authorization).toBe("Bearer access-1");
    const earlier = engine.getState().answers[0];

    const words = (text: string, state = "writing") => answer("a1", "2025-03-04T09:09:00.000Z", { answer: text, state });
    opened[0].send(sse("line", line("l7", "2025-03-04T09:08:59.000Z")) + sse("answer", words("I")));
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.getState().transcripts.map((l) => l.id)).toEqual(["l7"]);
    expect(engine.getState().answers.map((a) => [a.answer, a.state])).toEqual([["I", "writing"], ["Answer a0.", undefined]]);
    opened[0].send(sse("answer", words("I led")));
    await vi.advanceTimersByTimeAsync(0);
    opened[0].send(sse("answer", words("I led the team.", "done"), "4.3"));
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.getState().answers[0]).toMatchObject({ answer: "I led the team.", state: "done" });
    expect(engine.getState().answers[1]).toBe(earlier);

    await vi.advanceTimersByTimeAsync(10_000);
    expect(reads(requests)).toBe(1);

    opened[0].fail();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.streaming).toBe(false);
    expect(reads(requests)).toBe(2);
    expect(new URL(requests.filter((r) => new URL(r.url).pathname === BASE).pop()!.url).search).toBe("?since=4.3");
    await vi.advanceTimersByTimeAsync(FEED_RETRY_MS[0]);
    expect(engine.streaming).toBe(true);
    engine.dispose();
  });

  it("clears the out-of-reach banner when the stream comes back before any read does", async () => {
    let reachable = true;
    const streams = [eventStream(), eventStream()];
    serviceAt({
      [`GET ${BASE}`]: () => (reachable ? json(200, { ...detailBody(), cursor: "1.0" }) : Promise.reject(new TypeError("Failed to fetch"))),
      [`GET ${BASE}/events`]: () => (reachable ? streams.shift()!.response : Promise.reject(new TypeError("Failed to fetch"))),
    });
    const opened = [...streams];
    const { engine } = engineWith();
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    reachable = false;
    opened[0].fail();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.getState().message).toBe(SERVICE_UNREACHABLE);
    // The service is back; the stream's retry reaches it first and the poll pauses.
    reachable = true;
    await vi.advanceTimersByTimeAsync(FEED_RETRY_MS[0]);
    expect(engine.streaming).toBe(true);
    expect(engine.getState().message).toBe("");
    engine.dispose();
  });

  it("ends the screen's input when the stream says the session closed, and follows it no more", async () => {
    const stream = eventStream();
    const closed = { closed_at: "2025-03-04T09:10:00.000Z", is_open: false };
    let open = true;
    const { requests } = serviceAt({
      [`GET ${BASE}`]: () => json(200, { ...detailBody({ session: open ? {} : closed }), cursor: "0.0" }),
      [`GET ${BASE}/events`]: () => stream.response,
    });
    const { engine } = engineWith();
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    open = false;
    stream.send(sse("session", sessionBody(closed)));
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.getState().ended).toBe(true);
    expect(engine.getState().session?.summary_notes).toBeNull();
    expect(engine.streaming).toBe(false);
    stream.end();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(requests.filter((r) => new URL(r.url).pathname === `${BASE}/events`)).toHaveLength(1);
    engine.dispose();
  });
});

describe("polling", () => {
  it("reads at once and every 2 s, merges, and stops reading when the screen closes", async () => {
    let transcripts = [line("l1", "2025-03-04T09:01:00.000Z")];
    const { requests } = serviceAt({ [`GET ${BASE}`]: () => json(200, detailBody({ transcripts })) });
    const { engine } = engineWith();
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(reads(requests)).toBe(1);
    expect(engine.getState().session?.title).toBe("Backend Engineer · Nordlys");
    expect(engine.getState().elapsed).toBe(600);

    transcripts = [...transcripts, line("l0", "2025-03-04T09:00:30.000Z", { speaker: "user", is_question: false })];
    await vi.advanceTimersByTimeAsync(2000);
    expect(reads(requests)).toBe(2);
    expect(engine.getState().transcripts.map((l) => l.id)).toEqual(["l0", "l1"]);

    engine.dispose();
    await vi.advanceTimersByTimeAsync(10_000);
    expect(reads(requests)).toBe(2);
  });

  it("says in plain words when the service stops answering mid-interview, and clears that when it answers again", async () => {
    let reachable = true;
    serviceAt({
      [`GET ${BASE}`]: () => (reachable ? json(200, detailBody()) : Promise.reject(new TypeError("Load failed"))),
    });
    const { engine } = engineWith();
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.getState().message).toBe("");

    reachable = false;
    await vi.advanceTimersByTimeAsync(2000);
    expect(engine.getState().message).toBe(SERVICE_UNREACHABLE);
    expect(engine.getState().session?.title).toBe("Backend Engineer · Nordlys");

    reachable = true;
    await vi.advanceTimersByTimeAsync(2000);
    expect(engine.getState().message).toBe("");
    engine.dispose();
  });

  it("asks only for what is new since the last read when the service gives a cursor, and reads whole without one", async () => {
    for (const withCursor of [true, false]) {
      const all = [line("l1", "2025-03-04T09:01:00.000Z"), line("l2", "2025-03-04T09:02:00.000Z")];
      let stored = 1;
      const { requests } = serviceAt({
        [`GET ${BASE}`]: (request) => {
          const since = new URL(request.url).searchParams.get("since");
          const from = withCursor && since ? Number(since.split(".")[0]) : 0;
          const body = detailBody({ transcripts: all.slice(from, stored) });
          return json(200, withCursor ? { ...body, cursor: `${stored}.0` } : body);
        },
      });
      const { engine } = engineWith();
      engine.start();
      await vi.advanceTimersByTimeAsync(0);
      const quiet = engine.getState().transcripts;
      await vi.advanceTimersByTimeAsync(2000);
      expect(engine.getState().transcripts).toBe(quiet);
      stored = 2;
      await vi.advanceTimersByTimeAsync(2000);
      expect(engine.getState().transcripts.map((l) => l.id)).toEqual(["l1", "l2"]);
      const asked = requests
        .filter((r) => r.method === "GET" && new URL(r.url).pathname === BASE)
        .map((r) => new URL(r.url).search);
      expect(asked).toEqual(withCursor ? ["", "?since=1.0", "?since=1.0"] : ["", "", ""]);
      engine.dispose();
      vi.unstubAllGlobals();
    }
  });

  it("changes nothing, and redraws nothing, when a poll brings the same session again", async () => {
    const closed = { closed_at: "2025-03-04T09:05:00.000Z", is_open: false };
    const body = () => detailBody({ session: closed, transcripts: [line("l1", "2025-03-04T09:01:00.000Z")], answers: [answer("a1", "2025-03-04T09:01:01.000Z")] });
    serviceAt({ [`GET ${BASE}`]: () => json(200, body()) });
    const { engine } = engineWith();
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    const first = engine.getState();
    const changes = vi.fn();
    engine.subscribe(changes);
    await vi.advanceTimersByTimeAsync(4000);
    expect(changes).not.toHaveBeenCalled();
    expect(engine.getState()).toBe(first);
  });

  it("moves to /dashboard on 404 and reads no more", async () => {
    const { requests } = serviceAt({ [`GET ${BASE}`]: () => json(404, { detail: "This session does not exist." }) });
    const { engine, navigate } = engineWith();
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(navigate).toHaveBeenCalledWith("/dashboard", { replace: true });
    await vi.advanceTimersByTimeAsync(6000);
    expect(reads(requests)).toBe(1);
  });

  it("shows other failures as the load error and keeps polling until a read succeeds", async () => {
    let up = false;
    serviceAt({ [`GET ${BASE}`]: () => (up ? json(200, detailBody()) : json(503, { detail: "Database is busy." })) });
    const { engine } = engineWith();
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.getState()).toMatchObject({ loadError: "Database is busy.", session: undefined });
    up = true;
    await vi.advanceTimersByTimeAsync(2000);
    expect(engine.getState().session?.id).toBe(SESSION_ID);
  });

  it("drops a response that arrives after the screen has closed", async () => {
    const held = deferred<Response>();
    serviceAt({ [`GET ${BASE}`]: () => held.promise });
    const { engine } = engineWith();
    const changes = vi.fn();
    engine.subscribe(changes);
    engine.start();
    engine.dispose();
    held.resolve(json(200, detailBody({ answers: [answer("a1", "2025-03-04T09:02:00.000Z")] })));
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.getState().session).toBeUndefined();
    expect(engine.getState().answers).toEqual([]);
    expect(changes).not.toHaveBeenCalled();
  });
});

describe("clock and ended rules", () => {
  it("ends a 45-minute session 50 minutes in at 45:00 and opens it again once extended", async () => {
    vi.setSystemTime(START + 50 * 60_000);
    const session = { max_minutes: 45, can_extend: true };
    const { requests } = serviceAt({
      [`GET ${BASE}`]: () => json(200, detailBody({ session })),
      [`POST ${BASE}/extend`]: () => json(200, { session: sessionBody({ max_minutes: 105, can_extend: false }) }),
    });
    const { engine } = engineWith();
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.getState()).toMatchObject({ elapsed: 2700, ended: true });

    await engine.extend();
    expect(JSON.parse(requests.at(-1)!.body as string)).toEqual({ client: "web" });
    expect(engine.getState()).toMatchObject({ elapsed: 3000, ended: false, message: "" });
    await vi.advanceTimersByTimeAsync(1000);
    expect(engine.getState()).toMatchObject({ elapsed: 3001, ended: false });
  });

  it("ends by the clock while the service still says open, and a later poll of an open session cannot keep it open", async () => {
    vi.setSystemTime(START + 60 * 60_000 - 1500);
    serviceAt({ [`GET ${BASE}`]: () => json(200, detailBody()) });
    const { engine } = engineWith();
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.getState().ended).toBe(false);
    await vi.advanceTimersByTimeAsync(2000);
    expect(engine.getState()).toMatchObject({ elapsed: 3600, ended: true });
    await vi.advanceTimersByTimeAsync(2000);
    expect(engine.getState().ended).toBe(true);
  });

  it("holds a closed session's clock at its closed duration", async () => {
    vi.setSystemTime(START + 30 * 60_000);
    serviceAt({
      [`GET ${BASE}`]: () =>
        json(200, detailBody({ session: { closed_at: "2025-03-04T09:12:30.000Z", is_open: false, summary: "Done." } })),
    });
    const { engine } = engineWith();
    engine.start();
    await vi.advanceTimersByTimeAsync(5000);
    expect(engine.getState()).toMatchObject({ elapsed: 750, ended: true });
  });

  it("marks an expired session ended from the poll", async () => {
    serviceAt({ [`GET ${BASE}`]: () => json(200, detailBody({ session: { is_open: false } })) });
    const { engine } = engineWith();
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.getState().session?.expired).toBe(true);
    expect(engine.getState().ended).toBe(true);
  });
});

describe("posting and answering", () => {
  it("posts a typed question as the interviewer's to answer now, emptying the field at once, without duplicates", async () => {
    const posted = line("l9", "2025-03-04T09:09:00.000Z", { message: "What is a mutex?" });
    const written = answer("a9", "2025-03-04T09:09:01.000Z", { question: "What is a mutex?" });
    const reply = deferred<Response>();
    const { requests } = serviceAt({
      [`GET ${BASE}`]: () => json(200, detailBody({ transcripts: [posted], answers: [written] })),
      [`POST ${BASE}/transcript`]: () => reply.promise,
    });
    const { engine } = engineWith();
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    engine.setTypedQuestion("  What is a mutex?  ");
    const asking = engine.askTypedQuestion();
    expect(engine.getState().typedQuestion).toBe("");
    reply.resolve(json(201, { transcript: posted, answer: written }));
    await asking;
    const sent = requests.find((r) => r.method === "POST")!;
    expect(JSON.parse(sent.body as string)).toEqual({ speaker: "interviewer", text: "What is a mutex?", answer: "now" });
    expect(engine.getState().transcripts).toHaveLength(1);
    expect(engine.getState().answers).toHaveLength(1);
  });

  it("does nothing for a blank line", async () => {
    const { requests } = serviceAt({});
    const { engine } = engineWith();
    await engine.postLine("interviewer", "   ");
    engine.setTypedQuestion("  ");
    await engine.askTypedQuestion();
    expect(requests).toHaveLength(0);
  });

  it("shows a returned error while keeping the returned line", async () => {
    serviceAt({
      [`POST ${BASE}/transcript`]: () =>
        json(201, { transcript: line("l1", "2025-03-04T09:01:00.000Z"), error: "The answer could not be written." }),
    });
    const { engine } = engineWith();
    await engine.postLine("interviewer", "Why Rust?");
    expect(engine.getState().transcripts).toHaveLength(1);
    expect(engine.getState().message).toBe("The answer could not be written.");
  });

  it("ends the session and stops listening on a 409, showing the service's message", async () => {
    serviceAt({
      [`GET ${BASE}`]: () => json(200, detailBody()),
      [`POST ${BASE}/transcript`]: () => json(409, { detail: "This session has ended." }),
    });
    const { listening, calls } = fakeListening();
    const { engine } = engineWith({ listening });
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    await engine.toggleListening();
    expect(engine.getState().listening).toBe(true);
    await engine.postLine("interviewer", "Tell me about yourself.");
    expect(engine.getState()).toMatchObject({ ended: true, listening: false, message: "This session has ended." });
    expect(calls).toEqual(["start", "stop"]);
    await engine.toggleListening();
    expect(calls).toEqual(["start", "stop"]);
  });

  it("marks the line being answered until its request settles and shows failures", async () => {
    const reply = deferred<Response>();
    const { requests } = serviceAt({ [`POST ${BASE}/answer`]: () => reply.promise });
    const { engine } = engineWith();
    const target = line("l1", "2025-03-04T09:01:00.000Z") as any;
    const answering = engine.answerLine(target);
    expect(engine.getState().answeringLineId).toBe("l1");
    reply.resolve(json(409, { detail: "This session has ended." }));
    await answering;
    expect(JSON.parse(requests[0].body as string)).toEqual({ transcript_id: "l1" });
    expect(engine.getState()).toMatchObject({ answeringLineId: undefined, message: "This session has ended." });
  });

  it("shows an auto-answer change at once, keeps it on failure, and takes the service's value at the next poll", async () => {
    let reachable = true;
    serviceAt({
      [`GET ${BASE}`]: () => (reachable ? json(200, detailBody()) : Promise.reject(new TypeError("Failed to fetch"))),
      [`PATCH ${BASE}`]: () => Promise.reject(new TypeError("Failed to fetch")),
    });
    const { engine } = engineWith();
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    reachable = false;
    const switching = engine.setAutoAnswer(false);
    expect(engine.getState().session?.auto_answer).toBe(false);
    await switching;
    expect(engine.getState().message).toBe(SERVICE_UNREACHABLE);
    expect(engine.getState().session?.auto_answer).toBe(false);
    reachable = true;
    await vi.advanceTimersByTimeAsync(2000);
    expect(engine.getState().session?.auto_answer).toBe(true);
  });
});

describe("screenshot", () => {
  const png = new Uint8Array([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]);
  const pngBase64 = btoa(String.fromCharCode(...png));

  it("sends the desktop capture as screenshot.png and shows its answer once, also after a poll repeats it", async () => {
    const shot = answer("shot", "2025-03-04T09:09:30.000Z", { question: "Screenshot", answer: "```py\nprint(1)\n```" });
    let answers: unknown[] = [];
    const reply = deferred<Response>();
    const { requests } = serviceAt({
      [`GET ${BASE}`]: () => json(200, detailBody({ answers })),
      [`POST ${BASE}/screenshot`]: () => reply.promise,
    });
    const native = fakeNative({ capture_screen: () => pngBase64 });
    const { engine } = engineWith({ desktop: true, invoke: native.invoke, listen: native.listen });
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    const taking = engine.takeScreenshot();
    expect(engine.getState().screenshotBusy).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    // The service has stored the answer and a poll brings it before the screenshot's own response.
    answers = [shot];
    await vi.advanceTimersByTimeAsync(2000);
    reply.resolve(json(201, { answer: shot }));
    await taking;
    expect(engine.getState().answers.map((a) => a.id)).toEqual(["shot"]);
    expect(engine.getState().screenshotBusy).toBe(false);

    const form = requests.find((r) => r.method === "POST")!.body as FormData;
    const image = form.get("image") as File;
    expect(image.name).toBe("screenshot.png");
    expect(new Uint8Array(await image.arrayBuffer())).toEqual(png);
    expect(native.names()).toContain("capture_screen");
  });

  it("uses the browser's screen prompt outside the desktop shell and shows its refusal", async () => {
    serviceAt({});
    const captureBrowserScreen = vi.fn(() => Promise.reject(new DOMException("Permission denied", "NotAllowedError")));
    const { engine } = engineWith({ captureBrowserScreen });
    await engine.takeScreenshot();
    expect(captureBrowserScreen).toHaveBeenCalledOnce();
    expect(engine.getState()).toMatchObject({ screenshotBusy: false, message: "Permission denied" });
  });
});

describe("desktop shell", () => {
  it("detects meetings at once and every 5 s, keeping the list when detection fails", async () => {
    serviceAt({ [`GET ${BASE}`]: () => json(200, detailBody()) });
    let result: () => unknown = () => ["Zoom"];
    const native = fakeNative({ detect_active_meetings: () => result() });
    const { engine } = engineWith({ desktop: true, invoke: native.invoke, listen: native.listen });
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    expect(engine.getState().meetings).toEqual(["Zoom"]);
    result = () => {
      throw "Process list unavailable";
    };
    await vi.advanceTimersByTimeAsync(5000);
    expect(engine.getState().meetings).toEqual(["Zoom"]);
    result = () => ["Zoom", "Microsoft Teams"];
    await vi.advanceTimersByTimeAsync(5000);
    expect(engine.getState().meetings).toEqual(["Zoom", "Microsoft Teams"]);
    expect(native.names().filter((n) => n === "detect_active_meetings")).toHaveLength(3);
  });

  it("follows the panel's events, opens it with the session id, shows a failure, and unsubscribes on close", async () => {
    serviceAt({ [`GET ${BASE}`]: () => json(200, detailBody()) });
    let openFails = false;
    const native = fakeNative({
      is_panel_open: () => false,
      open_panel: () => {
        if (openFails) throw "The window could not be created.";
        return null;
      },
    });
    const { engine } = engineWith({ desktop: true, invoke: native.invoke, listen: native.listen });
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    await engine.togglePanel();
    expect(native.calls.find(([name]) => name === "open_panel")?.[1]).toEqual({ sessionId: SESSION_ID });
    expect(engine.getState().panelOpen).toBe(true);
    native.emit("panel-closed");
    expect(engine.getState().panelOpen).toBe(false);
    openFails = true;
    await engine.togglePanel();
    expect(engine.getState()).toMatchObject({ panelOpen: false, message: "The window could not be created." });
    native.emit("panel-opened");
    expect(engine.getState().panelOpen).toBe(true);
    engine.dispose();
    expect(native.unlistened.sort()).toEqual(["panel-closed", "panel-opened"]);
  });

  it("reverts the hidden switch when set_hidden fails", async () => {
    const applyHidden = vi.fn(() => Promise.reject("The window refused the change."));
    const { engine } = engineWith({ desktop: true, applyHidden, invoke: fakeNative().invoke, listen: fakeNative().listen });
    const setting = engine.setHidden(false);
    expect(engine.getState().hidden).toBe(false);
    await setting;
    expect(applyHidden).toHaveBeenCalledWith(false);
    expect(engine.getState()).toMatchObject({ hidden: true, message: "The window refused the change." });
  });
});

describe("ending", () => {
  it("asks first and keeps asking until answered; on end closes the panel and the session, then shows its summary", async () => {
    const { requests } = serviceAt({
      [`GET ${BASE}`]: () => json(200, detailBody()),
      [`POST ${BASE}/close`]: () => json(200, { message: "ok", session: sessionBody({ closed_at: "2025-03-04T09:10:00.000Z", summary: "Good." }) }),
    });
    const native = fakeNative();
    const { listening, calls } = fakeListening();
    const { engine, navigate } = engineWith({ desktop: true, invoke: native.invoke, listen: native.listen, listening });
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    engine.askToEnd();
    expect(engine.getState().confirmingEnd).toBe(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(engine.getState().confirmingEnd).toBe(true);
    engine.keepGoing();
    expect(engine.getState().confirmingEnd).toBe(false);

    await engine.toggleListening();
    engine.askToEnd();
    await engine.end();
    expect(calls).toEqual(["start", "stop"]);
    expect(native.names()).toContain("close_panel");
    expect(requests.filter((r) => r.method === "POST").map((r) => new URL(r.url).pathname)).toEqual([`${BASE}/close`]);
    expect(navigate).toHaveBeenCalledWith(`/history/${SESSION_ID}`, { replace: false });
  });

  it("waits for the flushed sentence's post before closing, shown as ending, but no longer than 5 s", async () => {
    for (const postTakesMs of [1200, 60_000]) {
      const order: string[] = [];
      const post = deferred<Response>();
      const { requests } = serviceAt({
        [`POST ${BASE}/transcript`]: () => (order.push("post"), post.promise),
        [`POST ${BASE}/close`]: () => (order.push("close"), json(200, {})),
      });
      let lastPost: Promise<void> | undefined;
      const listening: Listening = {
        start: async () => {},
        stop: (host) => void (lastPost = host.postLine("user", "and then I led the migration")),
        settled: () => lastPost ?? Promise.resolve(),
      };
      const { engine } = engineWith({ listening });
      await engine.toggleListening();
      engine.askToEnd();
      const ending = engine.end();
      expect(engine.getState().closing).toBe(true);
      setTimeout(() => post.resolve(json(201, { transcript: line("l9", "2025-03-04T09:09:00.000Z") })), postTakesMs);
      await vi.advanceTimersByTimeAsync(4999);
      expect(order).toEqual(postTakesMs < 5000 ? ["post", "close"] : ["post"]);
      await vi.advanceTimersByTimeAsync(1);
      await ending;
      expect(order).toEqual(["post", "close"]);
      expect(requests.filter((r) => r.method === "POST")).toHaveLength(2);
    }
  });

  it("stays on the screen with the message when closing fails", async () => {
    serviceAt({ [`POST ${BASE}/close`]: () => json(500, { detail: "The summary could not be written." }) });
    const { engine, navigate } = engineWith();
    engine.askToEnd();
    await engine.end();
    expect(engine.getState()).toMatchObject({ confirmingEnd: false, closing: false, message: "The summary could not be written." });
    expect(navigate).not.toHaveBeenCalled();
  });
});

describe("listening seam", () => {
  it("takes one start at a time: a second press while the first runs does nothing", async () => {
    const started = deferred<void>();
    const calls: string[] = [];
    const listening: Listening = {
      start: () => (calls.push("start"), started.promise),
      stop: () => void calls.push("stop"),
    };
    const { engine } = engineWith({ listening });
    const first = engine.toggleListening();
    expect(engine.getState().startingListening).toBe(true);
    await engine.toggleListening();
    started.resolve();
    await first;
    expect(calls).toEqual(["start"]);
    expect(engine.getState()).toMatchObject({ listening: true, startingListening: false });
  });

  it("a problem reported while listening ends listening with its sentence; the user's Stop clears the banner", async () => {
    let host: Parameters<Listening["start"]>[0] | undefined;
    const listening: Listening = {
      start: async (h) => void (host = h),
      stop: () => {},
    };
    serviceAt({ [`GET ${BASE}`]: () => json(200, detailBody()) });
    const { engine } = engineWith({ listening });
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    await engine.toggleListening();
    host!.stopWith("No microphone could be opened.");
    expect(engine.getState()).toMatchObject({ listening: false, message: "No microphone could be opened." });

    await engine.toggleListening();
    host!.update({ message: "Torvel is listening through your microphone." });
    await engine.toggleListening();
    expect(engine.getState()).toMatchObject({ listening: false, message: "" });
  });

  it("refuses to start while ended and reports a failed start, releasing what had started", async () => {
    const calls: string[] = [];
    const listening: Listening = {
      start: async () => {
        calls.push("start");
        throw "No microphone was found.";
      },
      stop: () => void calls.push("stop"),
    };
    serviceAt({ [`GET ${BASE}`]: () => json(200, detailBody({ session: { closed_at: "2025-03-04T09:05:00.000Z" } })) });
    const { engine } = engineWith({ listening });
    await engine.toggleListening();
    expect(engine.getState()).toMatchObject({ listening: false, message: "No microphone was found." });
    expect(calls).toEqual(["start", "stop"]);
    engine.start();
    await vi.advanceTimersByTimeAsync(0);
    await engine.toggleListening();
    expect(calls).toEqual(["start", "stop"]);
  });
});
