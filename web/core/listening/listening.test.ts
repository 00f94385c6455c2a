// Listening against a scripted host, native side and service: chunks of tone stand for speech, and the
// real segmenter, speech log and WAV encoder run in between.
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AudioChunk } from "../audio/dsp";
import { LiveSession, type LiveState, type ListeningHost, type Speaker } from "../live/LiveSession";
import { ServiceError, ServiceUnreachableError } from "../service/errors";
import {
  CALL_AUDIO_DISCONNECTED,
  CALL_AUDIO_NOT_BACK,
  MIC_BLOCKED,
  MIC_DISCONNECTED,
  MIC_NOT_BACK,
  SOUND_SERVER_LOST,
  NOTICE_WITHOUT_VOICE,
  NOTICE_WITH_VOICE,
  NO_RECOGNITION,
  SETUP_WAIT_MS,
  createListening,
  type Recognizer,
  type RecognizerConstructor,
} from "./listening";
import { RETRY_MS } from "./keptUtterances";
import { VOICE_KEY } from "./voiceSample";

const RATE = 16000;

/** `ms` of a 220 Hz tone at `amplitude` (0 gives digital silence) as an "audio-chunk" payload. */
function chunk(source: string, ms: number, amplitude: number, rate = RATE): AudioChunk {
  const n = Math.round((rate * ms) / 1000);
  const bytes = new Uint8Array(2 * n);
  for (let i = 0; i < n; i++) {
    const v = Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * 220 * i) / rate)) & 0xffff;
    bytes[2 * i] = v & 0xff;
    bytes[2 * i + 1] = v >> 8;
  }
  let binary = "";
  bytes.forEach((b) => (binary += String.fromCharCode(b)));
  return { source, rate, pcm: btoa(binary) };
}

interface Posted {
  speaker: Speaker;
  text: string;
  intent: string | undefined;
  late?: boolean;
}

function rig(
  options: { systemAudio?: boolean; desktop?: boolean; failing?: Record<string, string>; setupAnswer?: Promise<unknown> } = {},
) {
  let clock = 1_000_000;
  const state = {
    systemAudioAvailable: options.systemAudio ?? true,
    hearingCall: false,
    levels: { mic: 0, system: 0 },
    message: "",
    micRole: "interviewer",
    session: { language: "de" },
  } as unknown as LiveState;
  const posted: Posted[] = [];
  let ended = false;
  const stoppedWith: string[] = [];
  const updates: Partial<LiveState>[] = [];
  const host: ListeningHost = {
    sessionId: "s-1",
    desktop: options.desktop ?? true,
    state: () => state,
    update: (patch) => {
      updates.push(patch);
      Object.assign(state, patch);
    },
    postLine: async (speaker, text, intent, late) => void posted.push({ speaker, text, intent, ...(late ? { late } : {}) }),
    markEnded: () => void (ended = true),
    stopWith: (message) => void stoppedWith.push(message),
    isDisposed: () => false,
  };
  const commands: Array<[string, Record<string, unknown> | undefined]> = [];
  const handlers = new Map<string, (payload: unknown) => void>();
  let unlistened = 0;
  const forms: FormData[] = [];
  const replies: Array<(form: FormData) => Promise<unknown>> = [];
  const listening = createListening({
    now: () => clock,
    invoke: (async (name: string, args?: Record<string, unknown>) => {
      commands.push([name, args]);
      const failure = options.failing?.[name];
      if (failure) throw failure;
      return name === "audio_setup" ? (options.setupAnswer ?? { system_audio: true }) : null;
    }) as never,
    listen: (async (event: string, h: (payload: unknown) => void) => {
      handlers.set(event, h);
      return () => {
        if (handlers.get(event) === h) handlers.delete(event);
        unlistened++;
      };
    }) as never,
    request: (async (path: string, init?: { form?: FormData }) => {
      expect(path).toBe("/api/transcribe");
      forms.push(init!.form!);
      const reply = replies.shift();
      return reply ? reply(init!.form!) : { text: "what is a closure" };
    }) as never,
    recognition: () => undefined,
    loadVoice: () => {
      const stored = localStorage.getItem(VOICE_KEY);
      return stored ? new File([stored], "voice.wav", { type: "audio/wav" }) : undefined;
    },
  });
  /** Delivers a chunk as ending at `at` ms on the rig's clock. */
  const feed = (payload: AudioChunk, at?: number) => {
    if (at !== undefined) clock = at;
    handlers.get("audio-chunk")?.(payload);
  };
  /** Sends a native event to whatever listens for it now. */
  const emit = (event: string, payload: unknown) => handlers.get(event)?.(payload);
  /** Speech of one source: chunks of `size` ms ending at each of `ends`, then 1.5 s of quiet. */
  const speak = (source: string, ends: number[], size = 250) => {
    for (const end of ends) feed(chunk(source, size, 0.3), end);
    const last = ends[ends.length - 1];
    for (let t = 250; t <= 1500; t += 250) feed(chunk(source, 250, 0), last + t);
  };
  const settle = () => new Promise((resolve) => setTimeout(resolve, 0));
  return {
    listening,
    host,
    state,
    posted,
    updates,
    forms,
    replies,
    commands,
    feed,
    emit,
    speak,
    stoppedWith,
    listensTo: (event: string) => handlers.has(event),
    settle,
    ended: () => ended,
    unlistened: () => unlistened,
  };
}

afterEach(() => {
  localStorage.clear();
  vi.useRealTimers();
});

describe("desktop listening with call audio", () => {
  it("starts the call and the microphone, and sends call speech as the interviewer's", async () => {
    const r = rig();
    await r.listening.start(r.host);
    expect(r.commands.map(([name, args]) => [name, args?.source])).toEqual([
      ["start_system_audio", undefined],
      ["start_audio_capture", "mic"],
    ]);
    expect(r.state.hearingCall).toBe(true);
    expect(r.state.message).toBe("");

    r.speak("system", [10_250, 10_500, 10_750, 11_000]);
    await r.settle();
    expect(r.forms).toHaveLength(1);
    const audio = r.forms[0].get("audio") as File;
    expect(audio.name).toBe("speech.wav");
    expect(r.forms[0].get("sessionId")).toBe("s-1");
    expect(r.forms[0].get("voice")).toBeNull();
    expect(new TextDecoder().decode((await audio.arrayBuffer()).slice(0, 4))).toBe("RIFF");
    expect(r.posted).toEqual([{ speaker: "interviewer", text: "what is a closure", intent: "auto" }]);
  });

  // Call speech from 10.0 s to 11.0 s; the microphone hears something over the given span.
  it.each([
    ["the call itself, played back", [10_250, 10_500, 10_750, 11_000], false],
    ["half within call speech", [10_750, 11_000, 11_250, 11_500], false],
    ["40% within call speech", [10_850, 11_100, 11_350, 11_600], true],
    ["after the call went quiet", [13_250, 13_500], true],
  ])("a microphone utterance %s is sent as the user's: %s", async (_what, micEnds, sent) => {
    const r = rig();
    await r.listening.start(r.host);
    for (const end of [10_250, 10_500, 10_750, 11_000]) r.feed(chunk("system", 250, 0.3), end);
    r.feed(chunk("system", 250, 0), 11_250);
    r.speak("mic", micEnds);
    await r.settle();
    const micForms = r.forms.length;
    expect(micForms).toBe(sent ? 1 : 0);
    if (sent) expect(r.posted).toEqual([{ speaker: "user", text: "what is a closure", intent: "auto" }]);
  });

  it("ignores the sound check's chunks, empty chunks and damaged ones", async () => {
    const r = rig();
    await r.listening.start(r.host);
    r.speak("test-mic", [10_250, 10_500, 10_750]);
    r.feed({ source: "mic", rate: RATE, pcm: "" });
    r.feed({ source: "mic", rate: RATE, pcm: "***not base64***" });
    await r.settle();
    expect(r.forms).toHaveLength(0);
  });

  it("goes on with the microphone when the call cannot be heard", async () => {
    const r = rig({ failing: { start_system_audio: "No playback device was found." } });
    await r.listening.start(r.host);
    expect(r.updates.map((u) => u.message).filter(Boolean)).toEqual(["No playback device was found.", NOTICE_WITHOUT_VOICE]);
    expect(r.state.hearingCall).toBe(false);
  });

  it("a start overtaken by a newer one leaves the newer run's captures running", async () => {
    const r = rig();
    const overtaken = r.listening.start(r.host);
    const newer = r.listening.start(r.host);
    await Promise.all([overtaken, newer]);
    expect(r.commands.filter(([name]) => name === "stop_audio_capture")).toEqual([]);
    r.speak("system", [10_250, 10_500, 10_750]);
    await r.settle();
    expect(r.posted.map((p) => p.speaker)).toEqual(["interviewer"]);
  });

  it("a start overtaken by a stop releases what it started after the stop", async () => {
    const r = rig();
    const starting = r.listening.start(r.host);
    r.listening.stop(r.host);
    await starting.catch(() => {});
    const names = r.commands.map(([name, args]) => `${name} ${String(args?.source ?? "")}`.trim());
    expect(names.lastIndexOf("stop_audio_capture system")).toBeGreaterThan(names.indexOf("start_system_audio"));
    expect(names).not.toContain("start_audio_capture mic");
  });

  it("a microphone that does not start fails the start, and stop releases both captures", async () => {
    const r = rig({ failing: { start_audio_capture: "No microphone was found." } });
    await expect(r.listening.start(r.host)).rejects.toBe("No microphone was found.");
    r.listening.stop(r.host);
    expect(r.commands.slice(-2)).toEqual([
      ["stop_audio_capture", { source: "mic" }],
      ["stop_audio_capture", { source: "system" }],
    ]);
  });
});

describe("desktop listening through the microphone alone", () => {
  it.each([
    [false, NOTICE_WITHOUT_VOICE],
    [true, NOTICE_WITH_VOICE],
  ])("with a stored voice sample %s: the notice, and every utterance goes as the interviewer's", async (stored, notice) => {
    if (stored) localStorage.setItem(VOICE_KEY, "UklGRg==");
    const r = rig({ systemAudio: false });
    await r.listening.start(r.host);
    expect(r.commands.map(([name]) => name)).toEqual(["start_audio_capture"]);
    expect(r.state.message).toBe(notice);
    r.speak("mic", [10_250, 10_500, 10_750]);
    r.speak("mic", [20_250, 20_500, 20_750]);
    await r.settle();
    expect(r.forms).toHaveLength(2);
    for (const form of r.forms) {
      const voice = form.get("voice") as File | null;
      expect(voice?.name).toBe(stored ? "voice.wav" : undefined);
    }
    expect(r.posted.map((p) => p.speaker)).toEqual(["interviewer", "interviewer"]);
  });

  it("posts the segments of a split clip in order, each after the last has finished", async () => {
    const r = rig({ systemAudio: false });
    let releaseFirst!: () => void;
    const order: string[] = [];
    r.host.postLine = async (speaker, text) => {
      order.push(`start ${speaker}: ${text}`);
      if (order.length === 1) await new Promise<void>((resolve) => (releaseFirst = resolve));
      order.push(`done ${speaker}`);
    };
    r.replies.push(async () => ({
      text: "ignored when segments exist",
      segments: [
        { speaker: "interviewer", text: " Why this team? " },
        { speaker: "nobody", text: "   " },
        { speaker: "user", text: "Because of the product." },
      ],
    }));
    await r.listening.start(r.host);
    r.speak("mic", [10_250, 10_500, 10_750]);
    await r.settle();
    expect(order).toEqual(["start interviewer: Why this team?"]);
    releaseFirst();
    await r.settle();
    expect(order).toEqual(["start interviewer: Why this team?", "done interviewer", "start user: Because of the product.", "done user"]);
  });

  it.each([
    ["blank text", async () => ({ text: "   " }), 0, false, ""],
    ["an ended session (409)", async () => Promise.reject(new ServiceError(409, "This session has ended.")), 0, true, "This session has ended."],
    ["another failure", async () => Promise.reject(new ServiceError(500, "Speech could not be read.")), 0, false, "Speech could not be read."],
  ])("a transcription with %s", async (_what, reply, posts, ended, message) => {
    const r = rig({ systemAudio: false });
    r.replies.push(reply);
    await r.listening.start(r.host);
    r.speak("mic", [10_250, 10_500, 10_750]);
    await r.settle();
    expect(r.posted).toHaveLength(posts);
    expect(r.ended()).toBe(ended);
    if (message) expect(r.state.message).toBe(message);
    // Capture goes on: the next utterance is sent as well.
    r.speak("mic", [20_250, 20_500, 20_750]);
    await r.settle();
    expect(r.forms).toHaveLength(2);
  });

  it("keeps what is said while the service cannot be reached, and sends it in order, marked late, once it answers", async () => {
    vi.useFakeTimers();
    const r = rig({ systemAudio: false });
    const away = async () => Promise.reject(new ServiceUnreachableError(new TypeError("Failed to fetch")));
    const said = (text: string) => async () => ({ text });
    r.replies.push(away, away, said("first question"), said("second question"));
    await r.listening.start(r.host);
    r.speak("mic", [10_250, 10_500, 10_750]);
    await vi.advanceTimersByTimeAsync(0);
    r.speak("mic", [20_250, 20_500, 20_750]); // waits behind the first without a request of its own
    await vi.advanceTimersByTimeAsync(0);
    expect(r.forms).toHaveLength(1);
    expect(r.state.kept).toEqual({ waiting: 2, dropped: 0 });
    expect(r.state.message).toBe(NOTICE_WITHOUT_VOICE); // no failure in the banner: nothing was lost

    await vi.advanceTimersByTimeAsync(RETRY_MS); // still away
    expect(r.posted).toEqual([]);
    await vi.advanceTimersByTimeAsync(RETRY_MS); // back
    await r.listening.settled!();
    expect(r.posted).toEqual([
      { speaker: "interviewer", text: "first question", intent: "auto", late: true },
      { speaker: "interviewer", text: "second question", intent: "auto", late: true },
    ]);
    expect(r.state.kept).toEqual({ waiting: 0, dropped: 0 });
    // The first recording went three times, the second once.
    expect(r.forms).toHaveLength(4);
  });

  it("stopping delivers the sentence under way, unsubscribes and stops both captures", async () => {
    const r = rig({ systemAudio: false });
    await r.listening.start(r.host);
    for (const end of [10_250, 10_500]) r.feed(chunk("mic", 250, 0.3), end);
    r.listening.stop(r.host);
    await r.settle();
    expect(r.forms).toHaveLength(1);
    expect(r.unlistened()).toBe(3); // the chunks, and the device-lost and -restored notices
    expect(r.commands.slice(-2).map(([, args]) => args?.source)).toEqual(["mic", "system"]);
    // Nothing after the stop is heard.
    r.speak("mic", [20_250, 20_500, 20_750]);
    await r.settle();
    expect(r.forms).toHaveLength(1);
  });

  it("a sentence with too little speech is not sent at the stop", async () => {
    const r = rig({ systemAudio: false });
    await r.listening.start(r.host);
    r.feed(chunk("mic", 200, 0.3), 10_200);
    r.listening.stop(r.host);
    await r.settle();
    expect(r.forms).toHaveLength(0);
  });

  it("updates the meters once per 200 ms however many chunks arrive", async () => {
    vi.useFakeTimers();
    const r = rig();
    await r.listening.start(r.host);
    for (let i = 0; i < 5; i++) r.feed(chunk("mic", 20, 0.3), 10_000 + 20 * i);
    r.feed(chunk("system", 20, 0), 10_100);
    expect(r.updates.filter((u) => u.levels)).toHaveLength(0);
    vi.advanceTimersByTime(200);
    const levels = r.updates.filter((u) => u.levels);
    expect(levels).toHaveLength(1);
    expect(levels[0].levels!.mic).toBeGreaterThan(0.5);
    expect(levels[0].levels!.system).toBe(0);
    // A stop drops a pending update, so the meters stay at rest.
    r.feed(chunk("mic", 20, 0.3), 10_300);
    r.listening.stop(r.host);
    vi.advanceTimersByTime(400);
    expect(r.updates.filter((u) => u.levels)).toHaveLength(1);
  });

  it("draws the meters only when a shown percent changes: steady sound and silence redraw nothing", async () => {
    vi.useFakeTimers();
    const r = rig();
    await r.listening.start(r.host);
    const shown = () => r.updates.filter((u) => u.levels).length;
    for (let i = 0; i < 10; i++) {
      r.feed(chunk("mic", 20, 0), 10_000 + 200 * i);
      vi.advanceTimersByTime(200);
    }
    expect(shown()).toBe(0);
    for (let i = 0; i < 10; i++) {
      r.feed(chunk("mic", 20, 0.3), 12_000 + 200 * i);
      vi.advanceTimersByTime(200);
    }
    expect(shown()).toBe(1);
    r.listening.stop(r.host);
  });

  it("a start pressed before the host said whether the call can be heard waits for the answer", async () => {
    let answer: (setup: unknown) => void = () => {};
    const r = rig({ systemAudio: false, setupAnswer: new Promise((resolve) => (answer = resolve)) });
    r.listening.prepare!(r.host);
    const starting = r.listening.start(r.host);
    await r.settle();
    expect(r.commands.map(([name]) => name)).toEqual(["audio_setup"]);
    answer({ system_audio: true });
    await starting;
    expect(r.commands.map(([name]) => name)).toEqual(["audio_setup", "start_system_audio", "start_audio_capture"]);
    expect(r.state.hearingCall).toBe(true);
  });

  it("a host that never says whether the call can be heard holds a start back only a little", async () => {
    vi.useFakeTimers();
    const r = rig({ systemAudio: false, setupAnswer: new Promise(() => {}) });
    r.listening.prepare!(r.host);
    const starting = r.listening.start(r.host);
    await vi.advanceTimersByTimeAsync(SETUP_WAIT_MS - 100);
    expect(r.commands.map(([name]) => name)).toEqual(["audio_setup"]);
    await vi.advanceTimersByTimeAsync(200);
    await starting;
    expect(r.commands.map(([name]) => name)).toEqual(["audio_setup", "start_audio_capture"]);
    expect(r.state.message).toBe(NOTICE_WITHOUT_VOICE);
  });

  it("prepare reads whether the call can be heard, and a failure leaves it off", async () => {
    const r = rig({ systemAudio: false });
    r.listening.prepare!(r.host);
    await r.settle();
    expect(r.state.systemAudioAvailable).toBe(true);
    const broken = rig({ systemAudio: false, failing: { audio_setup: "No sound server." } });
    broken.listening.prepare!(broken.host);
    await broken.settle();
    expect(broken.state.systemAudioAvailable).toBe(false);
  });
});

describe("a capture that goes silent on the desktop", () => {
  it.each([
    ["mic", MIC_DISCONNECTED],
    ["system", CALL_AUDIO_DISCONNECTED],
  ])("a lost %s device ends listening with its notice", async (source, notice) => {
    const r = rig();
    await r.listening.start(r.host);
    r.emit("audio-device-lost", { source, reason: "device" });
    expect(r.stoppedWith).toEqual([notice]);
    r.emit("audio-device-lost", { source: "test-mic", reason: "device" }); // the sound check's own capture
    expect(r.stoppedWith).toEqual([notice]);
  });

  it.each([
    ["the call first", "system", "mic", MIC_NOT_BACK],
    ["the microphone first", "mic", "system", CALL_AUDIO_NOT_BACK],
  ])(
    "a lost sound system is said, and the notice names what is not back until both captures are (%s)",
    async (_order, first, second, waiting) => {
      const r = rig();
      await r.listening.start(r.host);
      expect(r.state.hearingCall).toBe(true);
      r.emit("audio-device-lost", { source: "system", reason: "server" });
      r.emit("audio-device-lost", { source: "mic", reason: "server" });
      expect(r.stoppedWith).toEqual([]);
      expect(r.state.message).toBe(SOUND_SERVER_LOST);
      expect(r.state.hearingCall).toBe(false);

      r.emit("audio-device-restored", { source: first });
      expect(r.state.message).toBe(waiting);
      expect(r.state.hearingCall).toBe(first === "system");
      r.emit("audio-device-restored", { source: first }); // a repeat says nothing new
      expect(r.state.message).toBe(waiting);
      r.emit("audio-device-restored", { source: second });
      expect(r.state.message).toBe("");
      expect(r.state.hearingCall).toBe(true);
    },
  );

  it("another banner is not cleared by a capture coming back", async () => {
    const r = rig();
    await r.listening.start(r.host);
    r.emit("audio-device-lost", { source: "mic", reason: "server" });
    r.host.update({ message: "Request failed." });
    r.emit("audio-device-restored", { source: "mic" });
    expect(r.state.message).toBe("Request failed.");
  });

  it("after a stop the notices are no longer listened to", async () => {
    const r = rig();
    await r.listening.start(r.host);
    r.listening.stop(r.host);
    expect(r.listensTo("audio-device-lost")).toBe(false);
    expect(r.listensTo("audio-device-restored")).toBe(false);
  });
});

describe("listening in a plain browser", () => {
  class FakeRecognizer implements Recognizer {
    static all: FakeRecognizer[] = [];
    continuous = false;
    interimResults = true;
    lang = "";
    onresult: Recognizer["onresult"] = null;
    onerror: Recognizer["onerror"] = null;
    onend: Recognizer["onend"] = null;
    starts = 0;
    stops = 0;
    constructor() {
      FakeRecognizer.all.push(this);
    }
    start() {
      this.starts++;
    }
    stop() {
      this.stops++;
    }
    say(...phrases: string[]) {
      this.onresult?.({ results: phrases.map((transcript) => [{ transcript }]) });
    }
  }

  function browserRig() {
    FakeRecognizer.all = [];
    const r = rig({ desktop: false });
    const listening = createListening({ recognition: () => FakeRecognizer as RecognizerConstructor });
    return { ...r, listening };
  }

  it("refuses without speech recognition", async () => {
    const r = rig({ desktop: false });
    await expect(r.listening.start(r.host)).rejects.toThrow(NO_RECOGNITION);
  });

  it("posts the newest phrase with the microphone role of that moment, and restarts when it ends", async () => {
    const r = browserRig();
    const posted: Posted[] = [];
    r.host.postLine = async (speaker, text, intent) => void posted.push({ speaker, text, intent });
    await r.listening.start(r.host);
    const rec = FakeRecognizer.all[0];
    expect([rec.continuous, rec.interimResults, rec.lang, rec.starts]).toEqual([true, false, "de", 1]);
    rec.say("tell me about yourself");
    r.state.micRole = "user";
    rec.say("tell me about yourself", "I build compilers");
    expect(posted).toEqual([
      { speaker: "interviewer", text: "tell me about yourself", intent: "auto" },
      { speaker: "user", text: "I build compilers", intent: "auto" },
    ]);
    rec.onend!();
    expect(rec.starts).toBe(2);
    r.listening.stop(r.host);
    expect([rec.stops, rec.onend]).toEqual([1, null]);
  });

  it.each([
    ["not-allowed", MIC_BLOCKED],
    ["audio-capture", "No microphone could be opened. Plug one in or choose it in your computer's sound settings, then press Start listening again."],
    ["network", "Your browser's speech recognition cannot reach its service. Check the internet connection and press Start listening again, or type the question below."],
    ["made-up-code", "Your browser's speech recognition stopped (made-up-code). Press Start listening again, or type the question below."],
  ])("error %s ends listening with a sentence and its next step", async (code, sentence) => {
    const r = browserRig();
    await r.listening.start(r.host);
    FakeRecognizer.all[0].onerror!({ error: code });
    expect(r.stoppedWith).toEqual([sentence]);
    expect(sentence).not.toContain(`: ${code}.`);
  });

  it.each(["no-speech", "aborted"])("error %s is part of normal listening and changes nothing", async (code) => {
    const r = browserRig();
    await r.listening.start(r.host);
    FakeRecognizer.all[0].onerror!({ error: code });
    expect(r.stoppedWith).toEqual([]);
    expect(r.state.message).toBe("");
  });
});

describe("the engine's own listening", () => {
  it("hears the call through the native side and posts what the service heard", async () => {
    const handlers: Array<(payload: unknown) => void> = [];
    const requests: string[] = [];
    let clock = 5_000_000;
    const engine = new LiveSession("s-9", {
      desktop: true,
      now: () => clock,
      readHidden: () => false,
      applyHidden: async () => true,
      invoke: (async (name: string) => (name === "audio_setup" ? { system_audio: true } : name === "detect_active_meetings" ? [] : null)) as never,
      listen: (async (event: string, handler: (payload: unknown) => void) => {
        if (event === "audio-chunk") handlers.push(handler);
        return () => {};
      }) as never,
      request: (async (path: string, init?: { method?: string; body?: { speaker: string; text: string } }) => {
        requests.push(`${init?.method ?? "GET"} ${path}${init?.body ? ` ${init.body.speaker}: ${init.body.text}` : ""}`);
        if (path === "/api/transcribe") return { text: "Why do you want this job?" };
        if (path.endsWith("/transcript")) return {};
        return { session: undefined, transcripts: [], answers: [] };
      }) as never,
    });
    engine.start();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(engine.getState().systemAudioAvailable).toBe(true);
    await engine.toggleListening();
    expect(engine.getState()).toMatchObject({ listening: true, hearingCall: true });
    for (let i = 1; i <= 3; i++) {
      clock += 250;
      handlers[0](chunk("system", 250, 0.3));
    }
    engine.stopListening();
    await new Promise((resolve) => setTimeout(resolve, 0));
    expect(requests.filter((r) => r.startsWith("POST"))).toEqual([
      "POST /api/transcribe",
      "POST /api/sessions/s-9/transcript interviewer: Why do you want this job?",
    ]);
    engine.dispose();
  });

  it("a microphone unplugged mid-call stops listening with the notice, and starting again captures anew", async () => {
    const listeners = new Map<string, (payload: unknown) => void>();
    const commands: string[] = [];
    const engine = new LiveSession("s-9", {
      desktop: true,
      readHidden: () => false,
      applyHidden: async () => true,
      invoke: (async (name: string, args?: { source?: string }) => {
        commands.push(args?.source ? `${name} ${args.source}` : name);
        return name === "audio_setup" ? { system_audio: true } : name === "detect_active_meetings" ? [] : null;
      }) as never,
      listen: (async (event: string, handler: (payload: unknown) => void) => {
        listeners.set(event, handler);
        return () => listeners.delete(event);
      }) as never,
      request: (async () => ({ session: undefined, transcripts: [], answers: [] })) as never,
    });
    engine.start();
    await new Promise((resolve) => setTimeout(resolve, 0));
    await engine.toggleListening();
    expect(engine.getState().listening).toBe(true);
    commands.length = 0;

    listeners.get("audio-device-lost")?.({ source: "mic", reason: "device" });
    expect(engine.getState()).toMatchObject({ listening: false, message: MIC_DISCONNECTED });
    expect(commands).toEqual(["stop_audio_capture mic", "stop_audio_capture system"]);

    commands.length = 0;
    await engine.toggleListening();
    expect(engine.getState()).toMatchObject({ listening: true, message: "" });
    expect(commands).toEqual(["start_system_audio", "start_audio_capture mic"]);
    engine.dispose();
  });
});
