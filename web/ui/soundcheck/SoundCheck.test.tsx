// The sound check card over the real check logic, with the native side, the service and the clock
// scripted: each second of the countdown is released by the test.
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it } from "vitest";
import type { AudioChunk } from "../../core/audio/dsp";
import type { BrowserMedia, SoundCheckDeps } from "../../core/listening/soundTest";
import { VOICE_KEY } from "../../core/listening/voiceSample";
import { ServiceError } from "../../core/service/errors";
import { SoundCheck, soundVerdict, type Heard, VOICE_TEXTS } from "./SoundCheck";

const RATE = 16000;

/** `ms` of speech-like tone (amplitude 0 gives silence) as an "audio-chunk" payload. */
function chunk(source: string, ms: number, amplitude: number): AudioChunk {
  const n = Math.round((RATE * ms) / 1000);
  let binary = "";
  for (let i = 0; i < n; i++) {
    const v = Math.round(amplitude * 32767 * Math.sin((2 * Math.PI * 190 * i) / RATE)) & 0xffff;
    binary += String.fromCharCode(v & 0xff, v >> 8);
  }
  return { source, rate: RATE, pcm: btoa(binary) };
}

interface Upload {
  name: string;
  language: string;
  bytes: number;
}

function rig(options: { failing?: Record<string, unknown>; heard?: Record<string, () => Promise<unknown>> } = {}) {
  let clock = 1_000_000;
  const commands: string[] = [];
  const uploads: Upload[] = [];
  const seconds: Array<() => void> = [];
  let handler: ((payload: AudioChunk) => void) | undefined;
  let unlistened = 0;
  const deps: SoundCheckDeps = {
    now: () => clock,
    sleep: () => new Promise<void>((resolve) => seconds.push(resolve)),
    invoke: (async (name: string, args?: { source?: string }) => {
      commands.push(args?.source ? `${name} ${args.source}` : name);
      if (options.failing?.[name] !== undefined) throw options.failing[name];
      return null;
    }) as never,
    listen: (async (_event: string, h: (payload: AudioChunk) => void) => {
      handler = h;
      return () => void unlistened++;
    }) as never,
    request: (async (path: string, init: { form: FormData }) => {
      expect(path).toBe("/api/sound-test");
      const audio = init.form.get("audio") as File;
      uploads.push({ name: audio.name, language: String(init.form.get("language")), bytes: audio.size });
      const reply = options.heard?.[audio.name];
      return reply ? reply() : { text: ` heard in ${audio.name} ` };
    }) as never,
  };
  /** Sends `count` chunks of 100 ms of a source, the clock moving on with them. */
  const emit = (source: string, count: number, amplitude: number) => {
    for (let i = 0; i < count; i++) {
      clock += 100;
      handler?.(chunk(source, 100, amplitude));
    }
  };
  /** Releases one second of the countdown. */
  const tick = async () => {
    await waitFor(() => expect(seconds.length).toBeGreaterThan(0));
    await act(async () => seconds.shift()!());
  };
  const button = () => screen.getByRole("button", { name: /Test|Listening|Checking/ });
  return { deps, commands, uploads, emit, tick, button, unlistened: () => unlistened };
}

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe("the desktop sound check", () => {
  it("counts down, shows what was heard from both, and keeps the user's voice", async () => {
    const r = rig();
    render(<SoundCheck language="de" systemAudio desktop deps={r.deps} />);
    expect(screen.getByText(/^Talk for a few seconds, then play a video with speech/)).toBeInTheDocument();
    expect(screen.queryByTestId("voice-status")).toBeNull();
    await userEvent.click(r.button());
    await waitFor(() => expect(r.button()).toHaveTextContent("Listening… 10"));
    expect(r.button()).toBeDisabled();
    expect(r.commands).toEqual(["start_audio_capture test-mic", "start_system_audio"]);

    // The call plays, then the user speaks for 4 s after it has gone quiet.
    act(() => r.emit("system", 20, 0.4));
    act(() => r.emit("test-mic", 10, 0));
    act(() => r.emit("test-mic", 40, 0.3));
    act(() => r.emit("test-mic", 10, 0));
    await waitFor(() => expect(screen.getAllByText("Hearing sound").length).toBeGreaterThan(0));
    for (let left = 10; left >= 2; left--) {
      expect(r.button()).toHaveTextContent(`Listening… ${left}`);
      await r.tick();
    }
    expect(r.button()).toHaveTextContent("Listening… 1");
    await r.tick();

    await waitFor(() => expect(r.button()).toHaveTextContent("Test"));
    expect(r.commands.slice(2)).toEqual(["stop_audio_capture test-mic", "stop_audio_capture system"]);
    expect(r.unlistened()).toBe(1);
    expect(r.uploads.map((u) => [u.name, u.language])).toEqual([
      ["mic.wav", "de"],
      ["call.wav", "de"],
    ]);
    expect(screen.getByText("Torvel heard: “heard in mic.wav”")).toBeInTheDocument();
    expect(screen.getByText("Torvel heard: “heard in call.wav”")).toBeInTheDocument();
    // A verdict in one line, and the button offers the next run.
    expect(screen.getByRole("status")).toHaveTextContent("Ready: Torvel hears you and the call.");
    expect(r.button()).toHaveTextContent(/^Test again$/);
    expect(screen.getByTestId("voice-status")).toHaveTextContent(VOICE_TEXTS.new);
    expect(localStorage.getItem(VOICE_KEY)?.length).toBeGreaterThan(1000);
    expect(screen.queryAllByText("Hearing sound")).toHaveLength(0);
  });

  it("uploads the microphone's echo of the call but never keeps it as the user's voice", async () => {
    const r = rig();
    render(<SoundCheck systemAudio desktop deps={r.deps} />);
    await userEvent.click(r.button());
    await waitFor(() => expect(r.button()).toHaveTextContent("Listening… 10"));
    // Each mic chunk follows a loud call chunk within 800 ms.
    act(() => {
      for (let i = 0; i < 40; i++) {
        r.emit("system", 1, 0.4);
        r.emit("test-mic", 1, 0.3);
      }
    });
    for (let i = 0; i < 10; i++) await r.tick();
    await waitFor(() => expect(r.button()).toHaveTextContent("Test"));
    expect(r.uploads.find((u) => u.name === "mic.wav")!.bytes).toBeGreaterThan(4 * RATE * 2);
    expect(r.uploads.map((u) => u.language)).toEqual(["en", "en"]);
    expect(localStorage.getItem(VOICE_KEY)).toBeNull();
    expect(screen.getByTestId("voice-status")).toHaveTextContent(VOICE_TEXTS.short);
  });

  it.each([
    [false, VOICE_TEXTS.short],
    [true, VOICE_TEXTS.saved],
  ])("a silent user (sample stored before: %s) gets no words and the voice status %j", async (stored, status) => {
    if (stored) localStorage.setItem(VOICE_KEY, "UklGRg==");
    const r = rig({ heard: { "mic.wav": async () => ({ text: "   " }) } });
    render(<SoundCheck systemAudio={false} desktop deps={r.deps} />);
    expect(screen.queryByText(/The call/)).toBeNull();
    expect(screen.getByText(/^Talk for a few seconds\./)).toBeInTheDocument();
    await userEvent.click(r.button());
    await waitFor(() => expect(r.button()).toHaveTextContent("Listening… 10"));
    act(() => r.emit("test-mic", 20, 0.001));
    for (let i = 0; i < 10; i++) await r.tick();
    await waitFor(() => expect(r.button()).toHaveTextContent("Test"));
    expect(r.commands).toEqual(["start_audio_capture test-mic", "stop_audio_capture test-mic", "stop_audio_capture system"]);
    expect(r.uploads.map((u) => u.name)).toEqual(["mic.wav"]);
    expect(screen.getByText("No words heard. Check the device and try again.")).toBeInTheDocument();
    expect(screen.getByTestId("voice-status")).toHaveTextContent(status);
    expect(localStorage.getItem(VOICE_KEY) === "UklGRg==").toBe(stored);
  });

  it("tests the microphone when the call cannot be heard, and lists failed uploads", async () => {
    const r = rig({
      failing: { start_system_audio: "No playback device was found." },
      heard: { "mic.wav": async () => Promise.reject(new ServiceError(413, "Payload Too Large")) },
    });
    render(<SoundCheck systemAudio desktop deps={r.deps} />);
    await userEvent.click(r.button());
    await waitFor(() => expect(r.button()).toHaveTextContent("Listening… 10"));
    act(() => r.emit("test-mic", 10, 0.3));
    for (let i = 0; i < 10; i++) await r.tick();
    await waitFor(() => expect(r.button()).toHaveTextContent("Test"));
    // No call chunk arrived: nothing was sent for it, and it heard nothing.
    expect(r.uploads.map((u) => u.name)).toEqual(["mic.wav"]);
    expect(screen.getByRole("alert")).toHaveTextContent(
      "Torvel could not hear the call (No playback device was found.). Your microphone was still tested. Microphone: The recording was too long. Try again.",
    );
    expect(screen.getAllByText("No words heard. Check the device and try again.")).toHaveLength(2);
  });

  it("a microphone that does not start ends the check and releases everything", async () => {
    const r = rig({ failing: { start_audio_capture: "No microphone was found." } });
    render(<SoundCheck systemAudio desktop deps={r.deps} />);
    await userEvent.click(r.button());
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("No microphone was found."));
    expect(r.button()).toHaveTextContent("Test");
    expect(r.button()).toBeEnabled();
    expect(r.commands).toEqual(["start_audio_capture test-mic", "stop_audio_capture test-mic", "stop_audio_capture system"]);
    expect(r.uploads).toEqual([]);
    // No heard line is shown before a run has heard anything.
    expect(screen.queryByText(/No words heard/)).toBeNull();
  });

  it("stops capturing when the card goes away during a check", async () => {
    const r = rig();
    const { unmount } = render(<SoundCheck systemAudio desktop deps={r.deps} />);
    await userEvent.click(r.button());
    await waitFor(() => expect(r.button()).toHaveTextContent("Listening… 10"));
    unmount();
    expect(r.commands.slice(-2)).toEqual(["stop_audio_capture test-mic", "stop_audio_capture system"]);
    expect(r.unlistened()).toBe(1);
  });
});

describe("the browser sound check", () => {
  function fakeMedia(options: { refuse?: boolean } = {}) {
    const stopped: string[] = [];
    const track = { stop: () => stopped.push("track") };
    const stream = { getTracks: () => [track] } as unknown as MediaStream;
    const analyser = {
      fftSize: 2048,
      getFloatTimeDomainData: (out: Float32Array) => out.fill(0.05),
    };
    const context = {
      createAnalyser: () => analyser,
      createMediaStreamSource: () => ({ connect: () => {} }),
      close: async () => void stopped.push("context"),
    } as unknown as AudioContext;
    const events = new EventTarget();
    const recorder = {
      addEventListener: events.addEventListener.bind(events),
      state: "inactive",
      mimeType: "",
      ondataavailable: null as ((event: { data: Blob }) => void) | null,
      start() {
        this.state = "recording";
      },
      stop() {
        this.state = "inactive";
        stopped.push("recorder");
        // The last piece, then the stop event, arrive after the call returns.
        setTimeout(() => {
          this.ondataavailable?.({ data: new Blob(["webm bytes"]) });
          events.dispatchEvent(new Event("stop"));
        }, 0);
      },
    };
    const media: BrowserMedia = {
      getUserMedia: async () => {
        if (options.refuse) throw new DOMException("Permission denied", "NotAllowedError");
        return stream;
      },
      createAudioContext: () => context,
      createRecorder: () => recorder as unknown as MediaRecorder,
    };
    return { media, stopped };
  }

  it("records the microphone, sends it as mic.webm and shows no voice status", async () => {
    localStorage.setItem(VOICE_KEY, "UklGRg==");
    const r = rig();
    const { media, stopped } = fakeMedia();
    render(<SoundCheck language="fr" systemAudio desktop={false} deps={r.deps} media={media} />);
    expect(screen.queryByTestId("voice-status")).toBeNull();
    await userEvent.click(r.button());
    for (let i = 0; i < 10; i++) await r.tick();
    await waitFor(() => expect(screen.getByText("Torvel heard: “heard in mic.webm”")).toBeInTheDocument());
    expect(r.uploads).toEqual([{ name: "mic.webm", language: "fr", bytes: 10 }]);
    expect(stopped).toEqual(["recorder", "track", "context"]);
    expect(screen.queryByTestId("voice-status")).toBeNull();
    expect(screen.queryAllByRole("meter")).toHaveLength(1);
  });

  it("shows a refused microphone", async () => {
    const r = rig();
    render(<SoundCheck systemAudio desktop={false} deps={r.deps} media={fakeMedia({ refuse: true }).media} />);
    await userEvent.click(r.button());
    await waitFor(() => expect(screen.getByRole("alert")).toHaveTextContent("Permission denied"));
    expect(r.uploads).toEqual([]);
  });
});

describe("soundVerdict", () => {
  it.each([
    ["both heard", { mic: "hello", system: "welcome" }, true, "", { ready: true, text: "Ready: Torvel hears you and the call." }],
    ["the microphone alone, no call asked", { mic: "hello" }, false, "", { ready: true, text: "Ready: Torvel hears you." }],
    ["no words from the call", { mic: "hello", system: " " }, true, "",
      { ready: false, text: "Not ready: no words from the call. Check the device and press Test again." }],
    ["no words at all", { mic: "", system: "" }, true, "",
      { ready: false, text: "Not ready: no words from you or the call. Check the device and press Test again." }],
    ["a failed run says its error instead", { mic: "" }, false, "Microphone blocked.", undefined],
    ["before any run", undefined, true, "", undefined],
  ])("%s", (_case, heard, withCall, error, verdict) => {
    expect(soundVerdict(heard as Heard | undefined, withCall, error)).toEqual(verdict);
  });
});
