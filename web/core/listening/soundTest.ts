// The ten-second sound check: records the microphone (and in the desktop shell the call audio), shows
// levels while it listens, asks the service what it heard from each, and in the desktop shell keeps a clip
// of the user's voice. The card drives one run through the callbacks below.

import { invoke as nativeInvoke, listen as nativeListen, type Unlisten } from "../bridge";
import { autoGain, decodePcmChunk, meterLevel, rms, type AudioChunk } from "../audio/dsp";
import { encodeWav } from "../audio/wav";
import { serviceRequest } from "../service/client";
import { friendlyError, hasVoiceSample, saveVoiceSample, trimVoiceSample } from "./voiceSample";
import { callCaptureArgs, microphoneCaptureArgs } from "./microphoneChoice";

export const CHECK_SECONDS = 10;
export const METER_MS = 200;
export const SOUND_LEVEL = 0.12;
export const CALL_GUARD_MS = 800;

export interface SoundLevels {
  mic: number;
  system: number;
}

export interface SoundCheckCallbacks {
  countdown(seconds: number): void;
  levels(levels: SoundLevels): void;
  /** The operation that releases what the run holds; the card calls it at the end and when removed. */
  cleanup(release: () => void): void;
}

export interface SoundCheckOutcome {
  /** What the service heard from the microphone, trimmed; empty when nothing. */
  mic: string;
  /** The call's heard text; only when the call was tested. */
  system?: string;
  /** The warning and the upload notes, or empty. */
  error: string;
  /** "new": a voice sample was stored; "keep": none was made but one is stored; "short": there is none. */
  voice?: "new" | "keep" | "short";
}

export interface SoundCheckDeps {
  request: typeof serviceRequest;
  invoke: typeof nativeInvoke;
  listen: typeof nativeListen;
  now(): number;
  sleep(ms: number): Promise<void>;
}

export const defaultSoundCheckDeps: SoundCheckDeps = {
  request: serviceRequest,
  invoke: nativeInvoke,
  listen: nativeListen,
  now: () => Date.now(),
  sleep: (ms) => new Promise((resolve) => setTimeout(resolve, ms)),
};

export function callWarning(error: unknown): string {
  const text = typeof error === "string" ? error : error instanceof Error ? error.message : String(error);
  return `Torvel could not hear the call (${text}). Your microphone was still tested.`;
}

function join(parts: readonly Float32Array[]): Float32Array {
  let length = 0;
  for (const part of parts) length += part.length;
  const out = new Float32Array(length);
  let offset = 0;
  for (const part of parts) {
    out.set(part, offset);
    offset += part.length;
  }
  return out;
}

async function heard(deps: SoundCheckDeps, file: Blob, name: string, language: string): Promise<string> {
  const form = new FormData();
  form.append("audio", file, name);
  form.append("language", language);
  const response = await deps.request<{ text?: unknown }>("/api/sound-test", { method: "POST", form });
  return typeof response?.text === "string" ? response.text.trim() : "";
}

async function countDown(deps: SoundCheckDeps, callbacks: SoundCheckCallbacks): Promise<void> {
  for (let left = CHECK_SECONDS; left > 0; left--) {
    callbacks.countdown(left);
    await deps.sleep(1000);
  }
  callbacks.countdown(0);
}

/** Throttles meter updates to one per 200 ms, whatever the rate of incoming levels. */
function meterThrottle(callbacks: SoundCheckCallbacks) {
  const latest: SoundLevels = { mic: 0, system: 0 };
  let timer: ReturnType<typeof setTimeout> | undefined;
  return {
    set(source: keyof SoundLevels, level: number) {
      latest[source] = level;
      if (timer !== undefined) return;
      timer = setTimeout(() => {
        timer = undefined;
        callbacks.levels({ ...latest });
      }, METER_MS);
    },
    cancel() {
      if (timer !== undefined) clearTimeout(timer);
      timer = undefined;
    },
  };
}

/** The check inside the desktop shell: "test-mic" and, when it can be heard, the call. */
export async function runDesktopSoundCheck(
  language: string,
  systemAudio: boolean,
  callbacks: SoundCheckCallbacks,
  deps: SoundCheckDeps = defaultSoundCheckDeps,
): Promise<SoundCheckOutcome> {
  const recordings = { mic: [] as Float32Array[], system: [] as Float32Array[] };
  const rates = { mic: 16000, system: 16000 };
  const voiceCandidates: Float32Array[] = [];
  let lastLoudCall = 0;
  const meters = meterThrottle(callbacks);
  let unlisten: Unlisten | undefined;
  let released = false;

  const release = () => {
    if (released) return;
    released = true;
    try {
      unlisten?.();
    } catch {
      // The subscription went with its window.
    }
    meters.cancel();
    deps.invoke("stop_audio_capture", { source: "test-mic" }).catch(() => {});
    deps.invoke("stop_audio_capture", { source: "system" }).catch(() => {});
  };
  callbacks.cleanup(release);

  const subscription = await deps.listen<AudioChunk>("audio-chunk", (payload) => {
    if (released) return;
    const source = payload?.source === "test-mic" ? "mic" : payload?.source === "system" ? "system" : undefined;
    if (!source) return;
    let samples: Float32Array | undefined;
    try {
      samples = decodePcmChunk(payload);
    } catch {
      return;
    }
    if (!samples || samples.length === 0) return;
    if (payload.rate) rates[source] = payload.rate;
    recordings[source].push(samples);
    const level = meterLevel(samples);
    const now = deps.now();
    if (source === "system" && level > SOUND_LEVEL) lastLoudCall = now;
    // The speakers' sound reaches the microphone too; only what comes well after it can be the user's voice.
    if (source === "mic" && now - lastLoudCall > CALL_GUARD_MS) voiceCandidates.push(samples);
    meters.set(source, level);
  });
  if (released) subscription();
  else unlisten = subscription;

  await deps.invoke("start_audio_capture", microphoneCaptureArgs("test-mic"));
  let warning = "";
  if (systemAudio) {
    try {
      await deps.invoke("start_system_audio", callCaptureArgs());
    } catch (error) {
      warning = callWarning(error);
    }
  }

  await countDown(deps, callbacks);
  release();

  const notes: string[] = [];
  const upload = async (source: "mic" | "system", name: string, label: string): Promise<string> => {
    const block = join(recordings[source]);
    if (block.length === 0) return "";
    try {
      return await heard(deps, encodeWav(autoGain(block), rates[source]), name, language);
    } catch (error) {
      notes.push(`${label}: ${friendlyError(error)}`);
      return "";
    }
  };
  const [mic, system] = await Promise.all([
    upload("mic", "mic.wav", "Microphone"),
    systemAudio ? upload("system", "call.wav", "The call") : Promise.resolve(undefined),
  ]);

  let voice: SoundCheckOutcome["voice"];
  if (mic !== "") {
    const sample = trimVoiceSample(join(voiceCandidates), rates.mic);
    if (sample && (await saveVoiceSample(sample))) voice = "new";
  }
  if (!voice) voice = hasVoiceSample() ? "keep" : "short";

  const error = [warning, ...notes].filter((text) => text !== "").join(" ");
  return { mic, ...(systemAudio ? { system: system ?? "" } : {}), error, voice };
}

/** The parts of the browser's media facilities the browser check uses. */
export interface BrowserMedia {
  getUserMedia(constraints: { audio: true }): Promise<MediaStream>;
  createAudioContext(): AudioContext;
  createRecorder(stream: MediaStream): MediaRecorder;
}

export const browserMedia: BrowserMedia = {
  getUserMedia: (constraints) => navigator.mediaDevices.getUserMedia(constraints),
  createAudioContext: () => new AudioContext(),
  createRecorder: (stream) => new MediaRecorder(stream),
};

/** The check in a plain browser: the microphone only, recorded by the browser; no voice sample. */
export async function runBrowserSoundCheck(
  language: string,
  callbacks: SoundCheckCallbacks,
  deps: SoundCheckDeps = defaultSoundCheckDeps,
  media: BrowserMedia = browserMedia,
): Promise<SoundCheckOutcome> {
  const stream = await media.getUserMedia({ audio: true });
  const context = media.createAudioContext();
  const analyser = context.createAnalyser();
  context.createMediaStreamSource(stream).connect(analyser);
  const window = new Float32Array(analyser.fftSize);
  const reader = setInterval(() => {
    analyser.getFloatTimeDomainData(window);
    callbacks.levels({ mic: Math.min(1, 8 * rms(window)), system: 0 });
  }, METER_MS);

  const recorder = media.createRecorder(stream);
  const pieces: Blob[] = [];
  recorder.ondataavailable = (event) => {
    if (event.data && event.data.size > 0) pieces.push(event.data);
  };
  const stopped = new Promise<void>((resolve) => recorder.addEventListener("stop", () => resolve(), { once: true }));

  let released = false;
  const release = () => {
    if (released) return;
    released = true;
    clearInterval(reader);
    if (recorder.state === "recording") recorder.stop();
    stream.getTracks().forEach((track) => track.stop());
    context.close().catch(() => {});
  };
  callbacks.cleanup(release);
  recorder.start();

  await countDown(deps, callbacks);
  const wasRecording = recorder.state === "recording";
  release();
  if (wasRecording) await stopped;

  const file = new Blob(pieces, { type: recorder.mimeType || "audio/webm" });
  const mic = file.size > 0 ? await heard(deps, file, "mic.webm", language) : "";
  return { mic, error: "" };
}
