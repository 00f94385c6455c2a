// The listening half of a live session. In the desktop shell it captures the call (the speakers in
// loopback) and the microphone, cuts each stream into utterances, drops microphone utterances that are only
// the call coming back through the speakers, and sends each utterance to the service for transcription;
// in a plain browser the browser's own speech recognition does the hearing.

import { invoke as nativeInvoke, listen as nativeListen, type Unlisten } from "../bridge";
import { autoGain, decodePcmChunk, type AudioChunk } from "../audio/dsp";
import { UtteranceSegmenter } from "../audio/UtteranceSegmenter";
import { encodeWav } from "../audio/wav";
import { failureText, type Levels, type Listening, type ListeningHost, type Speaker } from "../live/LiveSession";
import { serviceRequest } from "../service/client";
import { isServiceError } from "../service/errors";
import { KeptUtterances, serviceAway, type SendOutcome } from "./keptUtterances";
import { recognitionProblem } from "./recognitionErrors";
import { SystemSpeechLog } from "./speechLog";
import { loadVoiceSample } from "./voiceSample";
import { callCaptureArgs, microphoneCaptureArgs } from "./microphoneChoice";

export const METER_MS = 200;
export const DEFAULT_RATE = 16000;
/** How long a start waits for the host to say whether the call can be heard. */
export const SETUP_WAIT_MS = 3000;

export const NOTICE_WITH_VOICE =
  "Torvel is listening through your microphone and tells you apart from the interviewer by your voice. Use your speakers (not headphones) so it hears the interviewer.";
export const NOTICE_WITHOUT_VOICE =
  "Torvel is listening through your microphone. Use your speakers (not headphones) so it hears the interviewer, and run the Sound check once so Torvel learns your voice.";
export const NO_RECOGNITION = "This browser cannot listen. Use Chrome, or type the question below.";
export { MIC_BLOCKED } from "./recognitionErrors";
export const MIC_DISCONNECTED = "The microphone was disconnected. Choose Start listening again when it is back.";
export const CALL_AUDIO_DISCONNECTED =
  "The call audio device was disconnected. Choose Start listening again when it is back.";
export const SOUND_SERVER_LOST = "The computer's sound system stopped. Listening resumes when it is back.";
export const CALL_AUDIO_NOT_BACK = "The sound system is back, but Torvel does not hear the call yet.";
export const MIC_NOT_BACK = "The sound system is back, but Torvel does not hear your microphone yet.";
const SERVER_NOTICES = new Set([SOUND_SERVER_LOST, CALL_AUDIO_NOT_BACK, MIC_NOT_BACK]);

/** What the desktop host says when a capture went silent: "audio-device-lost". */
interface DeviceLost {
  source?: unknown;
  reason?: unknown;
}

type Source = "mic" | "system";

/** The parts of the browser's speech recognition that listening uses. */
export interface Recognizer {
  continuous: boolean;
  interimResults: boolean;
  lang: string;
  onresult: ((event: { results: ArrayLike<ArrayLike<{ transcript: string }>> }) => void) | null;
  onerror: ((event: { error: string }) => void) | null;
  onend: (() => void) | null;
  start(): void;
  stop(): void;
}
export type RecognizerConstructor = new () => Recognizer;

export interface ListeningDeps {
  request: typeof serviceRequest;
  invoke: typeof nativeInvoke;
  listen: typeof nativeListen;
  /** Wall clock in ms; the segmenters and the speech log share it. */
  now(): number;
  /** The browser's speech recognition, or undefined when it has none. */
  recognition(): RecognizerConstructor | undefined;
  loadVoice(): File | undefined;
}

function browserRecognition(): RecognizerConstructor | undefined {
  if (typeof window === "undefined") return undefined;
  const w = window as unknown as { SpeechRecognition?: RecognizerConstructor; webkitSpeechRecognition?: RecognizerConstructor };
  return w.SpeechRecognition ?? w.webkitSpeechRecognition;
}

interface TranscribeResponse {
  text?: unknown;
  segments?: unknown;
}

function speakerOf(value: unknown, fallback: Speaker): Speaker {
  return value === "interviewer" || value === "user" ? value : fallback;
}

/** One utterance on its way to transcription. */
interface Utterance {
  host: ListeningHost;
  wav: File;
  speaker: Speaker;
  voice: File | undefined;
}

/** What one listening run holds; dropped as a whole when listening stops. */
interface Run {
  desktop: boolean;
  unlisten?: Unlisten;
  unlistenFaults?: Unlisten[];
  segmenters: Map<Source, UtteranceSegmenter>;
  log: SystemSpeechLog;
  recognizer?: Recognizer;
  levels: Levels;
  levelTimer?: ReturnType<typeof setTimeout>;
  /** Whether the call is captured in this run. */
  callAudio: boolean;
  /** The captures that went silent with the sound system and have not opened again yet. */
  awaitingServer: Set<Source>;
}

/** A listening for one live session engine. */
export function createListening(overrides: Partial<ListeningDeps> = {}): Listening {
  const deps: ListeningDeps = {
    request: serviceRequest,
    invoke: nativeInvoke,
    listen: nativeListen,
    now: () => Date.now(),
    recognition: browserRecognition,
    loadVoice: loadVoiceSample,
    ...overrides,
  };
  let run: Run | undefined;
  // The host's answer about the call audio, asked for when the screen opens. A start pressed before it
  // came waits for it (a little): otherwise the session would quietly hear only the microphone.
  let setupAnswered: Promise<void> | undefined;
  // Transcriptions and their posts still under way, across runs: ending waits for them.
  const inFlight = new Set<Promise<void>>();
  const send = (work: Promise<void>) => {
    inFlight.add(work);
    void work.finally(() => inFlight.delete(work));
  };

  // Utterances that found the service away wait here, across runs, until it answers again.
  let lastHost: ListeningHost | undefined;
  const kept = new KeptUtterances<Utterance>({
    send: (utterance, late) => transcribe(utterance, late),
    onStatus: (status) => {
      if (lastHost && !lastHost.isDisposed()) lastHost.update({ kept: status });
    },
    closed: () => lastHost?.isDisposed() ?? false,
  });
  const submit = (host: ListeningHost, wav: File, speaker: Speaker, voice: File | undefined) =>
    send(kept.submit({ host, wav, speaker, voice }));

  async function transcribe({ host, wav, speaker, voice }: Utterance, late: boolean): Promise<SendOutcome> {
    const form = new FormData();
    form.append("audio", wav, "speech.wav");
    form.append("sessionId", host.sessionId);
    if (voice) form.append("voice", voice, "voice.wav");
    let response: TranscribeResponse;
    try {
      response = await deps.request<TranscribeResponse>("/api/transcribe", { method: "POST", form });
    } catch (error) {
      if (host.isDisposed()) return "done";
      if (serviceAway(error)) return "away";
      if (isServiceError(error) && error.status === 409) host.markEnded();
      host.update({ message: failureText(error) });
      return "done";
    }
    const segments: unknown[] = Array.isArray(response?.segments)
      ? response.segments
      : [{ speaker, text: response?.text }];
    for (const segment of segments) {
      if (host.isDisposed()) return "done";
      const record = (typeof segment === "object" && segment !== null ? segment : {}) as { speaker?: unknown; text?: unknown };
      const text = typeof record.text === "string" ? record.text.trim() : "";
      if (text === "") continue;
      // One after another, so the service stores the segments in their spoken order.
      await host.postLine(speakerOf(record.speaker, speaker), text, "auto", late);
    }
    return "done";
  }

  function showLevel(host: ListeningHost, current: Run, source: Source, level: number): void {
    // The meters show whole percent: a level that rounds to what is shown already draws nothing.
    current.levels[source] = Math.round(Math.max(0, Math.min(1, level)) * 100) / 100;
    if (current.levelTimer !== undefined) return;
    current.levelTimer = setTimeout(() => {
      current.levelTimer = undefined;
      if (run !== current) return;
      const shown = host.state().levels;
      if (shown.mic === current.levels.mic && shown.system === current.levels.system) return;
      host.update({ levels: { ...current.levels } });
    }, METER_MS);
  }

  async function startDesktop(host: ListeningHost, current: Run): Promise<void> {
    const stale = () => run !== current;
    // The host keeps one capture per source, and a newer start replaces it: a start that a newer run has
    // overtaken leaves the source to that run. Only when listening stopped while the capture was starting
    // is the capture released, so that it does not run on unowned.
    const releaseIfUnowned = (source: Source) => {
      if (run === undefined) deps.invoke("stop_audio_capture", { source }).catch(() => {});
    };
    if (setupAnswered) {
      await Promise.race([setupAnswered, new Promise((resolve) => setTimeout(resolve, SETUP_WAIT_MS))]);
      if (stale()) return;
    }
    if (host.state().systemAudioAvailable) {
      try {
        await deps.invoke("start_system_audio", callCaptureArgs());
        current.callAudio = true;
      } catch (error) {
        host.update({ message: failureText(error) });
      }
      if (stale()) {
        releaseIfUnowned("system");
        return;
      }
    }
    try {
      await deps.invoke("start_audio_capture", microphoneCaptureArgs("mic"));
    } finally {
      if (stale()) releaseIfUnowned("mic");
    }
    if (stale()) return;
    const callAudio = current.callAudio;
    host.update({ hearingCall: callAudio });

    const voice = callAudio ? undefined : deps.loadVoice();
    const segmenter = (onUtterance: (wav: File, start: number, end: number) => void) =>
      new UtteranceSegmenter((samples, rate, start, end) => onUtterance(encodeWav(autoGain(samples), rate), start, end), {
        now: deps.now,
      });
    current.segmenters.set(
      "system",
      segmenter((wav) => submit(host, wav, "interviewer", undefined)),
    );
    current.segmenters.set(
      "mic",
      segmenter((wav, start, end) => {
        if (!callAudio) {
          submit(host, wav, "interviewer", voice);
          return;
        }
        // The speakers' sound reaches the microphone too: what is mostly call speech is not the user.
        if (current.log.isEcho(start, end)) return;
        submit(host, wav, "user", undefined);
      }),
    );

    const unlisten = await deps.listen<AudioChunk>("audio-chunk", (payload) => {
      if (run !== current) return;
      const source = payload?.source;
      if (source !== "mic" && source !== "system") return;
      const segmenter = current.segmenters.get(source);
      if (!segmenter) return;
      let samples: Float32Array | undefined;
      try {
        samples = decodePcmChunk(payload);
      } catch {
        return; // a damaged chunk is dropped
      }
      if (!samples || samples.length === 0) return;
      const level = segmenter.push(samples, payload.rate || DEFAULT_RATE);
      if (source === "system" && segmenter.speaking) current.log.add(segmenter.chunkMs, deps.now());
      showLevel(host, current, source, level);
    });
    if (stale()) {
      unlisten();
      return;
    }
    current.unlisten = unlisten;
    current.unlistenFaults = await listenForDeviceFaults(host, current);

    if (!callAudio) host.update({ message: voice ? NOTICE_WITH_VOICE : NOTICE_WITHOUT_VOICE });
  }

  // A capture that went silent is said in the banner, never left for the user to discover. A device
  // that went away ends listening, so that starting again picks the devices there are now; after the
  // sound system itself went away the host opens the captures again once it is back, each on its own:
  // the banner goes only when every one of them is back, and names the one that is not.
  async function listenForDeviceFaults(host: ListeningHost, current: Run): Promise<Unlisten[]> {
    const unlistens: Unlisten[] = [];
    const sourceOf = (payload: { source?: unknown } | undefined): Source | undefined =>
      payload?.source === "mic" || payload?.source === "system" ? payload.source : undefined;
    try {
      unlistens.push(
        await deps.listen<DeviceLost>("audio-device-lost", (payload) => {
          if (run !== current) return;
          const source = sourceOf(payload);
          if (payload?.reason === "server") {
            if (source) current.awaitingServer.add(source);
            host.update({ message: SOUND_SERVER_LOST, ...(source === "system" ? { hearingCall: false } : {}) });
            return;
          }
          if (!source) return;
          host.stopWith(source === "mic" ? MIC_DISCONNECTED : CALL_AUDIO_DISCONNECTED);
        }),
      );
      unlistens.push(
        await deps.listen<{ source?: unknown }>("audio-device-restored", (payload) => {
          if (run !== current) return;
          const source = sourceOf(payload);
          if (!source || !current.awaitingServer.delete(source)) return;
          if (source === "system") host.update({ hearingCall: current.callAudio });
          // Another banner that came meanwhile (a failed request, say) stays.
          if (!SERVER_NOTICES.has(host.state().message)) return;
          if (current.awaitingServer.size === 0) host.update({ message: "" });
          else host.update({ message: current.awaitingServer.has("system") ? CALL_AUDIO_NOT_BACK : MIC_NOT_BACK });
        }),
      );
    } catch {
      // Without the notices listening still works; only the banner would stay silent about a lost device.
    }
    if (run !== current) {
      for (const u of unlistens) u();
      return [];
    }
    return unlistens;
  }

  function startBrowser(host: ListeningHost, current: Run): void {
    const Recognition = deps.recognition();
    if (!Recognition) throw new Error(NO_RECOGNITION);
    const recognizer = new Recognition();
    recognizer.continuous = true;
    recognizer.interimResults = false;
    recognizer.lang = host.state().session?.language || "en";
    recognizer.onresult = (event) => {
      const newest = event.results[event.results.length - 1];
      const text = newest?.[0]?.transcript ?? "";
      // The role is read now, so a change applies from the next phrase on.
      void host.postLine(host.state().micRole, text, "auto");
    };
    recognizer.onerror = (event) => {
      if (run !== current) return;
      const problem = recognitionProblem(event.error);
      // A real problem ends listening, so the screen no longer claims to be hearing.
      if (problem !== undefined) host.stopWith(problem);
    };
    recognizer.onend = () => {
      if (run !== current || current.recognizer !== recognizer) return;
      // Recognition ends by itself after a while of silence; it keeps going until the user stops it.
      try {
        recognizer.start();
      } catch {
        // The next end tries again.
      }
    };
    current.recognizer = recognizer;
    recognizer.start();
  }

  return {
    prepare(host) {
      if (!host.desktop) return;
      setupAnswered = deps
        .invoke<{ system_audio?: unknown }>("audio_setup")
        .then((setup) => {
          if (!host.isDisposed()) host.update({ systemAudioAvailable: setup?.system_audio === true });
        })
        .catch(() => {});
    },

    async start(host) {
      lastHost = host;
      const current: Run = {
        desktop: host.desktop,
        segmenters: new Map(),
        log: new SystemSpeechLog(),
        levels: { mic: 0, system: 0 },
        callAudio: false,
        awaitingServer: new Set(),
      };
      run = current;
      if (host.desktop) await startDesktop(host, current);
      else startBrowser(host, current);
    },

    async settled() {
      while (inFlight.size > 0 || kept.waiting > 0) {
        await Promise.allSettled([...inFlight]);
        await kept.drained();
      }
    },

    stop() {
      const current = run;
      run = undefined;
      if (!current) return;
      for (const unlisten of [current.unlisten, ...(current.unlistenFaults ?? [])]) {
        try {
          unlisten?.();
        } catch {
          // The subscription is gone with its window.
        }
      }
      if (current.levelTimer !== undefined) clearTimeout(current.levelTimer);
      // A sentence cut off by the stop is still sent, when it holds enough speech.
      for (const segmenter of current.segmenters.values()) segmenter.flush();
      current.segmenters.clear();
      if (current.desktop) {
        deps.invoke("stop_audio_capture", { source: "mic" }).catch(() => {});
        deps.invoke("stop_audio_capture", { source: "system" }).catch(() => {});
      }
      const recognizer = current.recognizer;
      current.recognizer = undefined;
      if (recognizer) {
        recognizer.onend = null;
        try {
          recognizer.stop();
        } catch {
          // Already stopped.
        }
      }
    },
  };
}
