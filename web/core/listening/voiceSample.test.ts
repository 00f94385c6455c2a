import { afterEach, describe, expect, it, vi } from "vitest";
import { ServiceError } from "../service/errors";
import { SystemSpeechLog } from "./speechLog";
import {
  NO_CONNECTION,
  SOMETHING_WRONG,
  TOO_LONG,
  VOICE_KEY,
  friendlyError,
  hasVoiceSample,
  loadVoiceSample,
  saveVoiceSample,
  trimVoiceSample,
} from "./voiceSample";

const RATE = 16000;

/**
 * A recording of `seconds` of faint room noise with speech (a loud tone) over the given spans; a
 * recording at another rate is made at that rate.
 */
function recording(seconds: number, speech: Array<[number, number]>, rate = RATE): Float32Array {
  const out = new Float32Array(Math.round(seconds * rate));
  let seed = 7;
  for (let i = 0; i < out.length; i++) {
    seed = (seed * 1103515245 + 12345) % 2147483648;
    out[i] = ((seed / 2147483648) * 2 - 1) * 0.0005;
  }
  for (const [from, to] of speech) {
    for (let i = Math.round(from * rate); i < Math.round(to * rate); i++) out[i] = 0.2 * Math.sin((2 * Math.PI * 180 * i) / rate);
  }
  return out;
}

/** The sample's samples (16 kHz mono 16-bit) from the WAV file's bytes. */
async function wavSeconds(file: File): Promise<number> {
  const bytes = await file.arrayBuffer();
  const view = new DataView(bytes);
  expect(view.getUint32(24, true)).toBe(RATE);
  return view.getUint32(40, true) / 2 / RATE;
}

afterEach(() => {
  localStorage.clear();
  vi.restoreAllMocks();
});

describe("the call-speech log and the overlap rule", () => {
  it("joins chunks that follow within 300 ms and keeps the newest 200 intervals", () => {
    const log = new SystemSpeechLog();
    log.add(500, 1500); // [1000, 1500]
    log.add(500, 2000); // starts 0 ms after: joined
    log.add(500, 2790); // starts 290 ms after: joined
    log.add(500, 3600); // starts 310 ms after: new
    expect(log.entries).toEqual([
      { start: 1000, end: 2790 },
      { start: 3100, end: 3600 },
    ]);
    for (let i = 0; i < 250; i++) log.add(100, 10_000 + i * 1000);
    expect(log.entries).toHaveLength(200);
    expect(log.entries[0].start).toBe(10_000 + 50 * 1000 - 100);
  });

  it.each([
    ["inside one interval", 1200, 1400, 1, true],
    ["exactly half", 1500, 2500, 0.5, true],
    ["40%", 1600, 2600, 0.4, false],
    ["across two intervals", 1800, 3800, 0.2, false],
    ["outside", 5000, 6000, 0, false],
    ["a zero-length span inside speech", 1200, 1200, 0, false],
  ])("an utterance %s", (_what, start, end, ratio, echo) => {
    const log = new SystemSpeechLog();
    log.add(1000, 2000); // [1000, 2000]
    log.add(200, 3400); // [3200, 3400]
    expect(log.overlapRatio(start, end)).toBeCloseTo(ratio, 6);
    expect(log.isEcho(start, end)).toBe(echo);
  });
});

describe("trimVoiceSample", () => {
  // [what, recording length s, speech spans s, expected clip length s or undefined]
  it.each([
    ["1.9 s of speech", 8, [[3, 4.9]], undefined],
    ["2.0 s of speech: 2.8 s to 5.2 s", 8, [[3, 5]], 2.4],
    ["speech from 0.1 s: from 0 to 3.2 s", 8, [[0.1, 3]], 3.2],
    ["speech from 3 s to 20 s: 2.8 s to 12.8 s", 22, [[3, 20]], 10],
    ["speech to the end of the recording: 1.7 s to its end at 4 s", 4, [[1.9, 3.9]], 2.3],
    ["blocks of speech apart: 0.8 s to 7.2 s", 12, [[1, 2], [6, 7]], 6.4],
    ["silence", 5, [], undefined],
  ] as Array<[string, number, Array<[number, number]>, number | undefined]>)("%s", async (_what, seconds, speech, length) => {
    const file = trimVoiceSample(recording(seconds, speech), RATE);
    if (length === undefined) {
      expect(file).toBeUndefined();
      return;
    }
    expect(file?.type).toBe("audio/wav");
    expect(await wavSeconds(file!)).toBeCloseTo(length, 3);
  });

  it("starts the clip 200 ms before the speech and brings a 48 kHz recording to 16 kHz", async () => {
    const file = trimVoiceSample(recording(8, [[2, 5]], 48000), 48000)!;
    expect(await wavSeconds(file)).toBeCloseTo(3.4, 3);
    const view = new DataView(await file.arrayBuffer());
    // The first 200 ms are the margin of room noise; speech follows, raised towards a peak of 0.9.
    const at = (second: number) => Math.abs(view.getInt16(44 + 2 * Math.round(second * RATE), true)) / 32768;
    expect(at(0.1)).toBeLessThan(0.05);
    let peak = 0;
    for (let s = 0.2; s < 0.4; s += 0.0001) peak = Math.max(peak, at(s));
    expect(peak).toBeGreaterThan(0.85);
  });
});

describe("the stored voice sample", () => {
  it("survives a save and a load byte for byte, and replaces the old one", async () => {
    expect([hasVoiceSample(), loadVoiceSample()]).toEqual([false, undefined]);
    // Bigger than one conversion slice, with every byte value.
    const bytes = new Uint8Array(100_000).map((_, i) => (i * 7) % 256);
    expect(await saveVoiceSample(new Blob([new Uint8Array([1, 2, 3])]))).toBe(true);
    expect(await saveVoiceSample(new Blob([bytes], { type: "audio/wav" }))).toBe(true);
    expect(hasVoiceSample()).toBe(true);
    const loaded = loadVoiceSample()!;
    expect(loaded.type).toBe("audio/wav");
    expect(new Uint8Array(await loaded.arrayBuffer())).toEqual(bytes);
  });

  it("reports a refusing storage and a damaged entry as no sample", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new DOMException("The quota has been exceeded.", "QuotaExceededError");
    });
    expect(await saveVoiceSample(new Blob([new Uint8Array(10)]))).toBe(false);
    vi.restoreAllMocks();
    localStorage.setItem(VOICE_KEY, "%%% not base64 %%%");
    expect(loadVoiceSample()).toBeUndefined();
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("Storage is disabled.", "SecurityError");
    });
    expect([hasVoiceSample(), loadVoiceSample()]).toEqual([false, undefined]);
  });
});

describe("friendlyError", () => {
  it.each([
    [new TypeError("Failed to fetch"), NO_CONNECTION],
    [new TypeError("Load failed"), NO_CONNECTION],
    ["LOAD FAILED while sending", NO_CONNECTION],
    [new Error("NetworkError when attempting to fetch resource."), NO_CONNECTION],
    [new ServiceError(413, "Payload Too Large"), TOO_LONG],
    [new ServiceError(413, "Request failed."), TOO_LONG],
    [new Error("HTTP 413"), TOO_LONG],
    ["No microphone was found.", "No microphone was found."],
    [{ message: "Permission denied" }, "Permission denied"],
    [new Error(""), SOMETHING_WRONG],
    [undefined, SOMETHING_WRONG],
    [{}, SOMETHING_WRONG],
  ])("%j gives %j", (error, text) => {
    expect(friendlyError(error)).toBe(text);
  });
});
