// The user's voice sample: a short trimmed 16 kHz clip of the user speaking, cut from the sound check's
// microphone recording and kept in local storage, so the service can tell the user from the interviewer
// when both reach one microphone.

import { autoGain, frameActivity, resampleTo16k } from "../audio/dsp";
import { encodeWav } from "../audio/wav";

export const VOICE_KEY = "torvel_voice_v2";
export const VOICE_RATE = 16000;
const BLOCK = 1600; // 100 ms at 16 kHz
const MIN_VOICED_BLOCKS = 20; // 2 s
const MARGIN = 3200; // 200 ms
const MIN_LENGTH = 32000; // 2 s
const MAX_LENGTH = 160000; // 10 s
const VOICED_BLOCK_MS = 40;
const THRESHOLD_FLOOR = 0.0015;

/**
 * The voiced part of a recording as a peak-normalised 16 kHz WAV file of 2 to 10 s, with 200 ms of margin,
 * or undefined when it holds less than 2 s of voiced 100 ms blocks.
 */
export function trimVoiceSample(samples: Float32Array, rate: number): File | undefined {
  const audio = resampleTo16k(samples, rate);
  const blocks = Math.floor(audio.length / BLOCK);
  const block = (i: number) => audio.subarray(i * BLOCK, (i + 1) * BLOCK);

  const quietest: number[] = [];
  for (let i = 0; i < blocks; i++) quietest.push(frameActivity(block(i), VOICE_RATE, 0).quietest);
  quietest.sort((a, b) => a - b);
  const noise = quietest.length > 0 ? quietest[Math.floor(quietest.length * 0.2)] : 0;
  const threshold = Math.max(THRESHOLD_FLOOR, 2.5 * noise);

  let first = -1;
  let lastEnd = 0;
  let voiced = 0;
  for (let i = 0; i < blocks; i++) {
    if (frameActivity(block(i), VOICE_RATE, threshold).voicedMs < VOICED_BLOCK_MS) continue;
    if (first < 0) first = i * BLOCK;
    lastEnd = (i + 1) * BLOCK;
    voiced++;
  }
  if (first < 0 || voiced < MIN_VOICED_BLOCKS) return undefined;

  const start = Math.max(0, first - MARGIN);
  let end = lastEnd + MARGIN;
  if (end < start + MIN_LENGTH) end = start + MIN_LENGTH;
  if (end > start + MAX_LENGTH) end = start + MAX_LENGTH;
  if (end > audio.length) end = audio.length;
  return encodeWav(autoGain(audio.slice(start, end)), VOICE_RATE);
}

/** Base64 of the bytes, built in slices so no single conversion grows too large. */
export function bytesToBase64(bytes: Uint8Array): string {
  const SLICE = 32768;
  let binary = "";
  for (let i = 0; i < bytes.length; i += SLICE) {
    binary += String.fromCharCode(...bytes.subarray(i, i + SLICE));
  }
  return btoa(binary);
}

/** Stores the sample in place of any earlier one; false when storage refused it (quota, disabled). */
export async function saveVoiceSample(wav: Blob): Promise<boolean> {
  try {
    const bytes = new Uint8Array(await wav.arrayBuffer());
    localStorage.setItem(VOICE_KEY, bytesToBase64(bytes));
    return true;
  } catch {
    return false;
  }
}

/** The stored sample as an "audio/wav" file, or undefined when there is none or it cannot be read. */
export function loadVoiceSample(): File | undefined {
  let text: string | null;
  try {
    text = localStorage.getItem(VOICE_KEY);
  } catch {
    return undefined;
  }
  if (!text) return undefined;
  try {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return new File([bytes], "voice.wav", { type: "audio/wav" });
  } catch {
    return undefined;
  }
}

export function hasVoiceSample(): boolean {
  try {
    const text = localStorage.getItem(VOICE_KEY);
    return typeof text === "string" && text.length > 0;
  } catch {
    return false;
  }
}

export const NO_CONNECTION = "No internet connection. Check it and try again.";
export const TOO_LONG = "The recording was too long. Try again.";
export const SOMETHING_WRONG = "Something went wrong. Try again.";

/** A short text for the user about a failed recording or upload. */
export function friendlyError(error: unknown): string {
  let message = "";
  if (typeof error === "string") message = error;
  else if (typeof error === "object" && error !== null && typeof (error as { message?: unknown }).message === "string") {
    message = (error as { message: string }).message;
  } else if (error !== null && error !== undefined && typeof error !== "object") message = String(error);
  const lower = message.toLowerCase();
  if (lower.includes("network") || lower.includes("fetch") || lower.includes("load failed")) return NO_CONNECTION;
  // A service refusal carries the status apart from its own wording.
  const status = typeof error === "object" && error !== null ? (error as { status?: unknown }).status : undefined;
  if (lower.includes("too large") || lower.includes("413") || status === 413) return TOO_LONG;
  return message !== "" ? message : SOMETHING_WRONG;
}
