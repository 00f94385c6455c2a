// The engine of one running interview: it keeps the session, its conversation and its answers in step
// with the service, runs the clock against the session's limit, and carries out what the live screen's
// controls ask for. Plain TypeScript: the screen subscribes to its state and calls its operations.
//
// Every timer and subscription belongs to one `start()`..`dispose()` span. Anything that settles after
// `dispose()` (a poll, a post, a native call) is dropped, so a closed screen is never written to.

import { invoke as nativeInvoke, isDesktopShell, listen as nativeListen, type Unlisten } from "../bridge";
import { applyHiddenSetting, readHiddenSetting } from "../hiddenSetting";
import { createListening } from "../listening/listening";
import { serviceRequest, serviceStream } from "../service/client";
import { SERVICE_UNREACHABLE, isServiceError } from "../service/errors";
import type { KeptStatus } from "../listening/keptUtterances";
import type { AnswerRecord, SessionDetail, SessionRecord, TranscriptLine } from "../service/records";
import { readClock } from "./clock";
import { addAnswerFirst, addLine, isClosed, mergeAnswers, mergeSessionDetail, mergeTranscripts } from "./merge";
import { normaliseSession } from "../service/routes";
import { SessionFeed, type SessionEvent } from "./sessionFeed";
import { captureBrowserScreen, captureDesktopScreen } from "./screenshot";

export const POLL_MS = 2000;
export const CLOCK_MS = 1000;
export const MEETINGS_MS = 5000;
/** How long ending waits for the last sentence's transcription and post before it closes anyway. */
export const END_SETTLE_MS = 5000;

export type Speaker = "interviewer" | "user";
export type AnswerIntent = "auto" | "now";
export type MicRole = "interviewer" | "user";

export interface Levels {
  mic: number;
  system: number;
}

export interface LiveState {
  session: SessionRecord | undefined;
  /** The conversation, oldest first. */
  transcripts: TranscriptLine[];
  /** Suggested answers, newest first. */
  answers: AnswerRecord[];
  /** Failure of the last poll; the screen shows it only until the session has loaded. */
  loadError: string;
  /** The one banner text. */
  message: string;
  /** Input is closed: the session was closed, has expired, or its time is used up. */
  ended: boolean;
  elapsed: number;
  typedQuestion: string;
  answeringLineId: TranscriptLine["id"] | undefined;
  screenshotBusy: boolean;
  hidden: boolean;
  listening: boolean;
  /** A listening start is under way; the control is disabled until it settles. */
  startingListening: boolean;
  systemAudioAvailable: boolean;
  hearingCall: boolean;
  levels: Levels;
  /** Utterances heard while the service was away, waiting for it (and how many had to be let go). */
  kept: KeptStatus;
  /** The lines that went out late, kept while the service was away. */
  lateLineIds: ReadonlySet<TranscriptLine["id"]>;
  meetings: string[];
  micRole: MicRole;
  panelOpen: boolean;
  confirmingEnd: boolean;
  /** The close request is running. */
  closing: boolean;
  /** Desktop: whether this system can keep windows out of capture; undefined until the host has said. */
  canExcludeFromCapture: boolean | undefined;
}

/**
 * The listening half of the engine: capturing or recognising speech and posting what was heard. The
 * engine owns the button and the state; a `Listening` does the hearing.
 */
export interface ListeningHost {
  readonly sessionId: string;
  readonly desktop: boolean;
  state(): LiveState;
  /** Changes the listening fields (systemAudioAvailable, hearingCall, levels, kept) and the banner. */
  update(patch: Partial<Pick<LiveState, "systemAudioAvailable" | "hearingCall" | "levels" | "kept" | "message">>): void;
  /** Posts a heard line (speaker, text, intent "auto" unless given); `late` marks it as sent late. */
  postLine(speaker: Speaker, text: string, intent?: AnswerIntent, late?: boolean): Promise<void>;
  /** A transcription found the session ended; listening goes on. */
  markEnded(): void;
  /** Listening cannot go on (a device went away): it stops as if the user had stopped it, with `message`. */
  stopWith(message: string): void;
  /** Whether the screen has closed; work that settles later should stop here. */
  isDisposed(): boolean;
}

export interface Listening {
  /** Once, when the screen opens. */
  prepare?(host: ListeningHost): void;
  /** Starts hearing; a rejection is shown in the banner and `stop` releases whatever had started. */
  start(host: ListeningHost): Promise<void>;
  /** Releases everything that listening holds. Never fails. */
  stop(host: ListeningHost): void;
  /** Resolves once every utterance heard so far (the one cut off by `stop` too) is transcribed and posted. */
  settled?(): Promise<void>;
}

/** What this build offers until speech capture is wired to the engine: a plain refusal, never a pretence. */
export const LISTENING_NOT_READY = "Listening is not available in this version yet. Type the question below.";
export const noListening: Listening = {
  start: () => Promise.reject(new Error(LISTENING_NOT_READY)),
  stop: () => {},
};

export interface LiveSessionDeps {
  request: typeof serviceRequest;
  invoke: typeof nativeInvoke;
  listen: typeof nativeListen;
  desktop: boolean;
  /** Moves the page to another route. */
  navigate(path: string, options?: { replace?: boolean }): void;
  now(): number;
  captureDesktopScreen(): Promise<Blob>;
  captureBrowserScreen(): Promise<Blob>;
  readHidden(): boolean;
  applyHidden(on: boolean): Promise<unknown>;
  listening: Listening;
  /** Opens the session's event stream (the push path beside the poll). */
  openStream: typeof serviceStream;
}

/** A failure as the one text the banner shows: a service or transport error's message, a native text. */
export function failureText(error: unknown): string {
  if (error instanceof Error) return error.message || "Request failed.";
  // DOMException is not an Error in every web view.
  if (isRecord(error) && typeof error.message === "string" && error.message !== "") return error.message;
  if (typeof error === "string" && error !== "") return error;
  if (error !== null && error !== undefined) {
    const text = String(error);
    if (text !== "" && text !== "[object Object]") return text;
  }
  return "Request failed.";
}

interface PostResponse {
  transcript?: TranscriptLine;
  answer?: AnswerRecord;
  error?: unknown;
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return typeof value === "object" && value !== null && !Array.isArray(value);
}

function hasId(value: unknown): boolean {
  return isRecord(value) && value.id !== undefined && value.id !== null;
}

/** The held record when the incoming one carries the same fields, so an unchanged session redraws nothing. */
function sameRecord<T extends object>(held: T | undefined, incoming: T): T {
  if (held === undefined) return incoming;
  const a = held as Record<string, unknown>;
  const b = incoming as Record<string, unknown>;
  const keys = Object.keys(b);
  if (keys.length !== Object.keys(a).length) return incoming;
  return keys.every((key) => Object.is(a[key], b[key])) ? held : incoming;
}

function sameStrings(a: readonly string[], b: readonly string[]): boolean {
  return a.length === b.length && a.every((value, index) => value === b[index]);
}

export class LiveSession {
  readonly sessionId: string;
  private readonly deps: LiveSessionDeps;
  private state: LiveState;
  private readonly listeners = new Set<() => void>();
  private started = false;
  private disposed = false;
  private timers: ReturnType<typeof setInterval>[] = [];
  private unlisteners: Unlisten[] = [];
  private readonly host: ListeningHost;
  /** The service's cursor after the last read or event: the next poll, or the stream, go on from there. */
  private readCursor: string | undefined;
  /** The session's event stream; while it is up the poll pauses. */
  private feed: SessionFeed | undefined;

  constructor(sessionId: string, deps: Partial<LiveSessionDeps> = {}) {
    this.sessionId = sessionId;
    const invoke = deps.invoke ?? nativeInvoke;
    this.deps = {
      request: serviceRequest,
      invoke,
      listen: nativeListen,
      desktop: isDesktopShell,
      navigate: () => {},
      now: () => Date.now(),
      captureDesktopScreen: () => captureDesktopScreen(invoke),
      captureBrowserScreen,
      readHidden: readHiddenSetting,
      applyHidden: applyHiddenSetting,
      openStream: serviceStream,
      listening: createListening({
        request: deps.request ?? serviceRequest,
        invoke,
        listen: deps.listen ?? nativeListen,
        ...(deps.now ? { now: deps.now } : {}),
      }),
      ...deps,
    };
    this.state = {
      session: undefined,
      transcripts: [],
      answers: [],
      loadError: "",
      message: "",
      ended: false,
      elapsed: 0,
      typedQuestion: "",
      answeringLineId: undefined,
      screenshotBusy: false,
      hidden: this.deps.readHidden(),
      listening: false,
      startingListening: false,
      systemAudioAvailable: false,
      hearingCall: false,
      levels: { mic: 0, system: 0 },
      kept: { waiting: 0, dropped: 0 },
      lateLineIds: new Set(),
      meetings: [],
      micRole: "interviewer",
      panelOpen: false,
      confirmingEnd: false,
      closing: false,
      canExcludeFromCapture: undefined,
    };
    const engine = this;
    this.host = {
      sessionId,
      get desktop() {
        return engine.deps.desktop;
      },
      state: () => this.state,
      update: (patch) => this.set(patch),
      postLine: (speaker, text, intent, late) => this.postLine(speaker, text, intent, late),
      markEnded: () => this.set({ ended: true }),
      stopWith: (message) => {
        this.stopListening();
        this.set({ message });
      },
      isDisposed: () => this.disposed,
    };
  }

  get desktop(): boolean {
    return this.deps.desktop;
  }

  getState = (): LiveState => this.state;

  subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => {
      this.listeners.delete(listener);
    };
  };

  private set(patch: Partial<LiveState>): void {
    if (this.disposed) return;
    let changed = false;
    for (const key of Object.keys(patch) as (keyof LiveState)[]) {
      if (!Object.is(this.state[key], patch[key])) {
        changed = true;
        break;
      }
    }
    if (!changed) return;
    this.state = { ...this.state, ...patch };
    for (const listener of [...this.listeners]) listener();
  }

  // ---- lifecycle -------------------------------------------------------------------------------------

  /** Opens the screen's work: the poll, the clock, and in the desktop shell meetings and the panel. */
  start(): void {
    if (this.started || this.disposed) return;
    this.started = true;
    this.feed = new SessionFeed(
      this.sessionId,
      {
        events: (events) => this.applyEvents(events),
        cursor: () => this.readCursor,
        advance: (cursor) => {
          this.readCursor = cursor;
        },
        // A stream that went down hands back to the poll at once, which also catches up. A stream that
        // came back means the service answers again: the poll pauses, so the banner clears here.
        live: (on) => {
          if (this.disposed) return;
          if (!on) void this.poll();
          else if (this.state.message === SERVICE_UNREACHABLE) this.set({ message: "" });
        },
      },
      { open: this.deps.openStream },
    );
    void this.poll();
    this.timers.push(
      setInterval(() => {
        if (!this.feed?.live) void this.poll();
      }, POLL_MS),
    );
    this.timers.push(setInterval(() => this.tickClock(), CLOCK_MS));
    if (this.deps.desktop) {
      void this.detectMeetings();
      this.timers.push(setInterval(() => void this.detectMeetings(), MEETINGS_MS));
      void this.followPanel();
      this.deps
        .invoke<unknown>("capture_exclusion_supported")
        .then((supported) => this.set({ canExcludeFromCapture: supported === true }))
        .catch(() => {});
    }
    this.deps.listening.prepare?.(this.host);
  }

  /** Closes the screen's work: listening stops, timers stop, subscriptions end, late answers are dropped. */
  dispose(): void {
    if (this.disposed) return;
    if (this.state.listening) this.deps.listening.stop(this.host);
    this.disposed = true;
    this.feed?.stop();
    this.timers.forEach((timer) => clearInterval(timer));
    this.timers = [];
    this.unlisteners.forEach((unlisten) => {
      try {
        unlisten();
      } catch {
        // The window is going away anyway.
      }
    });
    this.unlisteners = [];
    this.listeners.clear();
  }

  get isDisposed(): boolean {
    return this.disposed;
  }

  // ---- polling and the clock -------------------------------------------------------------------------

  /** One session read, merged into the held state. */
  async poll(): Promise<void> {
    if (this.disposed) return;
    let detail: SessionDetail;
    try {
      const since = this.readCursor === undefined ? "" : `?since=${encodeURIComponent(this.readCursor)}`;
      detail = await this.deps.request<SessionDetail>(`/api/sessions/${this.sessionId}${since}`);
    } catch (error) {
      if (this.disposed) return;
      if (isServiceError(error) && error.status === 404) {
        this.leave("/dashboard", true);
        return;
      }
      // Mid-interview the banner says the service is out of reach; the next answered poll clears it.
      this.set(this.state.session ? { message: failureText(error) } : { loadError: failureText(error) });
      return;
    }
    if (this.disposed) return;
    // Merges only add, so a read of what is new and a whole read (from a service without cursors) merge alike.
    if (typeof detail?.cursor === "string") this.readCursor = detail.cursor;
    const merged = mergeSessionDetail(this.state, detail ?? ({} as SessionDetail), this.deps.now());
    // One state change per poll, clock included; a poll that brought nothing new changes nothing.
    const session = merged.session ? sameRecord(this.state.session, merged.session) : this.state.session;
    const patch: Partial<LiveState> = {
      session,
      transcripts: merged.transcripts,
      answers: merged.answers,
      ended: merged.session ? merged.ended : this.state.ended,
      loadError: "",
      ...(this.state.message === SERVICE_UNREACHABLE ? { message: "" } : {}),
    };
    this.set({ ...patch, ...this.clockPatch(session, patch.ended!) });
    // The stream follows the session while it is open; found by trying, never assumed.
    if (merged.session) this.feed?.want(!merged.ended);
  }

  /** Whether the session's event stream is up (the poll pauses meanwhile). */
  get streaming(): boolean {
    return this.feed?.live === true;
  }

  /** One read of the event stream merged at once: a burst of words redraws once. */
  private applyEvents(events: SessionEvent[]): void {
    if (this.disposed) return;
    const now = this.deps.now();
    const lines: TranscriptLine[] = [];
    const answers: AnswerRecord[] = [];
    let incomingSession: SessionRecord | undefined;
    for (const event of events) {
      if (event.kind === "line") lines.push(event.line);
      else if (event.kind === "answer") answers.push(event.answer);
      else incomingSession = normaliseSession(event.session) ?? undefined;
    }
    const patch: Partial<LiveState> = {};
    if (lines.length > 0) patch.transcripts = mergeTranscripts(this.state.transcripts, lines, now);
    if (answers.length > 0) patch.answers = mergeAnswers(this.state.answers, answers, now);
    if (incomingSession) {
      const session = sameRecord(this.state.session, incomingSession);
      const ended = isClosed(session) || session.expired === true;
      Object.assign(patch, { session, ended }, this.clockPatch(session, ended));
    }
    this.set(patch);
    // After the patch: closing the feed hands over what it still holds, which merges into this state.
    if (this.state.ended) this.feed?.want(false);
  }

  /** Recomputes the clock; the local clock reaching the limit ends an open session. */
  tickClock(): void {
    this.set(this.clockPatch(this.state.session, this.state.ended));
  }

  private clockPatch(session: SessionRecord | undefined, ended: boolean): Partial<LiveState> {
    if (!session) return {};
    const reading = readClock(session, this.deps.now());
    return { elapsed: reading.elapsed, ended: ended || reading.timeUsedUp };
  }

  private replaceSession(session: unknown): void {
    if (!isRecord(session)) return;
    this.set({ session: session as SessionRecord });
    this.tickClock();
  }

  private leave(path: string, replace = false): void {
    this.timers.forEach((timer) => clearInterval(timer));
    this.timers = [];
    this.deps.navigate(path, { replace });
  }

  // ---- meetings and the answers panel (desktop shell) -------------------------------------------------

  private async detectMeetings(): Promise<void> {
    try {
      const found = await this.deps.invoke<unknown>("detect_active_meetings");
      if (this.disposed || !Array.isArray(found)) return;
      const meetings = found.filter((name): name is string => typeof name === "string");
      if (!sameStrings(meetings, this.state.meetings)) this.set({ meetings });
    } catch {
      // The previous list stays.
    }
  }

  private async followPanel(): Promise<void> {
    const subscribe = (event: string, open: boolean) =>
      this.deps
        .listen(event, () => this.set({ panelOpen: open }))
        .then((unlisten) => {
          if (this.disposed) unlisten();
          else this.unlisteners.push(unlisten);
        })
        .catch(() => {});
    await Promise.all([
      subscribe("panel-closed", false),
      subscribe("panel-opened", true),
      this.deps
        .invoke<unknown>("is_panel_open")
        .then((open) => this.set({ panelOpen: open === true }))
        .catch(() => {}),
    ]);
  }

  async togglePanel(): Promise<void> {
    if (!this.deps.desktop) return;
    try {
      if (this.state.panelOpen) {
        await this.deps.invoke("close_panel");
        this.set({ panelOpen: false });
      } else {
        await this.deps.invoke("open_panel", { sessionId: this.sessionId });
        this.set({ panelOpen: true });
      }
    } catch (error) {
      this.set({ message: failureText(error) });
    }
  }

  // ---- conversation and answers -----------------------------------------------------------------------

  setTypedQuestion(text: string): void {
    this.set({ typedQuestion: text });
  }

  setMicRole(role: MicRole): void {
    this.set({ micRole: role });
  }

  dismissMessage(): void {
    this.set({ message: "" });
  }

  /** Posts one line of the conversation; the service may answer it at once or with a later poll. */
  async postLine(speaker: Speaker, text: string, intent: AnswerIntent = "auto", late = false): Promise<void> {
    const trimmed = text.trim();
    if (trimmed === "" || this.disposed) return;
    let response: PostResponse;
    try {
      response = await this.deps.request<PostResponse>(`/api/sessions/${this.sessionId}/transcript`, {
        method: "POST",
        body: { speaker, text: trimmed, answer: intent },
      });
    } catch (error) {
      if (this.disposed) return;
      if (isServiceError(error) && error.status === 409) {
        this.set({ ended: true });
        this.stopListening();
      }
      this.set({ message: failureText(error) });
      return;
    }
    if (this.disposed || !isRecord(response)) return;
    if (hasId(response.transcript)) {
      const line = response.transcript as TranscriptLine;
      this.set({
        transcripts: addLine(this.state.transcripts, line),
        ...(late ? { lateLineIds: new Set([...this.state.lateLineIds, line.id]) } : {}),
      });
    }
    if (hasId(response.answer)) this.set({ answers: addAnswerFirst(this.state.answers, response.answer as AnswerRecord) });
    if (typeof response.error === "string" && response.error !== "") this.set({ message: response.error });
  }

  /** The typed question goes out as the interviewer's, to be answered now; the field empties at once. */
  askTypedQuestion(): Promise<void> {
    const text = this.state.typedQuestion;
    if (text.trim() === "") return Promise.resolve();
    this.set({ typedQuestion: "" });
    return this.postLine("interviewer", text, "now");
  }

  async answerLine(line: TranscriptLine): Promise<void> {
    if (this.state.answeringLineId === line.id) return;
    this.set({ answeringLineId: line.id });
    try {
      const response = await this.deps.request<{ answer?: AnswerRecord; error?: unknown }>(
        `/api/sessions/${this.sessionId}/answer`,
        { method: "POST", body: { transcript_id: line.id } },
      );
      if (this.disposed || !isRecord(response)) return;
      if (hasId(response.answer)) this.set({ answers: addAnswerFirst(this.state.answers, response.answer as AnswerRecord) });
      if (typeof response.error === "string" && response.error !== "") this.set({ message: response.error });
    } catch (error) {
      this.set({ message: failureText(error) });
    } finally {
      // Only this request's mark is cleared; another line's running request keeps its own.
      if (this.state.answeringLineId === line.id) this.set({ answeringLineId: undefined });
    }
  }

  /** Changes at once; a failed change is not rolled back, the next poll brings the service's value. */
  async setAutoAnswer(on: boolean): Promise<void> {
    const { session } = this.state;
    if (session) this.set({ session: { ...session, auto_answer: on } });
    try {
      const response = await this.deps.request<{ session?: SessionRecord }>(`/api/sessions/${this.sessionId}`, {
        method: "PATCH",
        body: { auto_answer: on },
      });
      if (this.disposed) return;
      if (isRecord(response)) this.replaceSession(response.session);
    } catch (error) {
      this.set({ message: failureText(error) });
    }
  }

  async extend(): Promise<void> {
    try {
      const response = await this.deps.request<{ session?: SessionRecord }>(`/api/sessions/${this.sessionId}/extend`, {
        method: "POST",
        body: { client: this.deps.desktop ? "desktop" : "web" },
      });
      if (this.disposed) return;
      if (isRecord(response) && isRecord(response.session)) this.set({ session: response.session as SessionRecord });
      this.set({ ended: false, message: "" });
      this.tickClock();
    } catch (error) {
      this.set({ message: failureText(error) });
    }
  }

  async takeScreenshot(): Promise<void> {
    if (this.state.screenshotBusy) return;
    this.set({ screenshotBusy: true, message: "" });
    try {
      const image = this.deps.desktop ? await this.deps.captureDesktopScreen() : await this.deps.captureBrowserScreen();
      if (this.disposed) return;
      const form = new FormData();
      form.append("image", image, "screenshot.png");
      const response = await this.deps.request<{ answer?: AnswerRecord }>(`/api/sessions/${this.sessionId}/screenshot`, {
        method: "POST",
        form,
      });
      // A poll that overtook this response may already hold the answer: it is shown once.
      if (isRecord(response) && hasId(response.answer)) {
        this.set({ answers: addAnswerFirst(this.state.answers, response.answer as AnswerRecord) });
      }
    } catch (error) {
      this.set({ message: failureText(error) });
    } finally {
      this.set({ screenshotBusy: false });
    }
  }

  async setHidden(on: boolean): Promise<void> {
    this.set({ hidden: on });
    try {
      await this.deps.applyHidden(on);
    } catch (error) {
      this.set({ hidden: !on, message: failureText(error) });
    }
  }

  // ---- listening ----------------------------------------------------------------------------------------

  async toggleListening(): Promise<void> {
    if (this.state.listening) {
      // What the banner said about listening no longer applies once the user has stopped it.
      this.stopListening();
      this.set({ message: "" });
      return;
    }
    // One start at a time: a second press while the captures start would race the first for them.
    if (this.state.ended || this.disposed || this.state.startingListening) return;
    this.set({ message: "", startingListening: true });
    try {
      await this.deps.listening.start(this.host);
      if (this.disposed) {
        this.deps.listening.stop(this.host);
        return;
      }
      this.set({ listening: true, startingListening: false });
    } catch (error) {
      this.deps.listening.stop(this.host);
      this.set({ listening: false, startingListening: false, levels: { mic: 0, system: 0 }, message: failureText(error) });
    }
  }

  stopListening(): void {
    if (!this.state.listening) return;
    this.deps.listening.stop(this.host);
    this.set({ listening: false, levels: { mic: 0, system: 0 } });
  }

  // ---- ending ---------------------------------------------------------------------------------------------

  private settledListening(limitMs: number): Promise<void> {
    const settled = this.deps.listening.settled?.();
    if (!settled) return Promise.resolve();
    let timer: ReturnType<typeof setTimeout> | undefined;
    const limit = new Promise<void>((resolve) => (timer = setTimeout(resolve, limitMs)));
    return Promise.race([settled.catch(() => {}), limit]).finally(() => clearTimeout(timer));
  }

  /** Asks whether to end; the question stays until it is answered. */
  askToEnd(): void {
    this.set({ confirmingEnd: true });
  }

  keepGoing(): void {
    this.set({ confirmingEnd: false });
  }

  /** Stops listening, closes the answers panel, and asks the service to close and summarise the session. */
  async end(): Promise<void> {
    if (this.state.closing) return;
    this.keepGoing();
    this.set({ closing: true });
    this.stopListening();
    if (this.deps.desktop) this.deps.invoke("close_panel").catch(() => {});
    // The sentence the user was in the middle of is flushed by the stop: its line goes in before the close,
    // which would refuse it. A slow service does not hold the end up for long.
    await this.settledListening(END_SETTLE_MS);
    if (this.disposed) return;
    try {
      await this.deps.request(`/api/sessions/${this.sessionId}/close`, { method: "POST" });
      if (this.disposed) return;
      this.set({ closing: false });
      // The user lands on what they asked for: the interview's summary.
      this.leave(`/history/${encodeURIComponent(this.sessionId)}`);
    } catch (error) {
      this.set({ closing: false, message: failureText(error) });
    }
  }
}

/** The questions the answers answer; a line counts as answered when its exact `message` is among them. */
export function answeredQuestions(answers: readonly AnswerRecord[]): Set<string> {
  return new Set(answers.map((answer) => answer.question));
}

