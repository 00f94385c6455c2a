import { describe, expect, it } from "vitest";
import { autoGain, decodePcmChunk, frameActivity, meterLevel, resampleTo16k, rms } from "./dsp";

const b64 = (bytes: number[]) => btoa(String.fromCharCode(...bytes));

describe("decodePcmChunk", () => {
  it("reads little-endian signed 16-bit samples and ignores a trailing odd byte", () => {
    const block = decodePcmChunk({ pcm: b64([0x00, 0x80, 0xff, 0x7f, 0x01]) });
    expect(Array.from(block!)).toEqual([-1, 32767 / 32768]);
  });

  it.each([
    ["zero", [0x00, 0x00], 0],
    ["minus one step", [0xff, 0xff], -1 / 32768],
    ["half", [0x00, 0x40], 0.5],
  ])("%s", (_name, bytes, value) => {
    expect(decodePcmChunk({ pcm: b64(bytes) })![0]).toBe(value);
  });

  it("uses samples only when pcm is absent", () => {
    expect(Array.from(decodePcmChunk({ samples: [0.25, -0.5] })!)).toEqual([0.25, -0.5]);
    expect(Array.from(decodePcmChunk({ pcm: b64([0x00, 0x40]), samples: [0.9] })!)).toEqual([0.5]);
  });

  it.each([["no payload", undefined], ["null", null], ["neither field", { source: "mic", rate: 16000 }]])(
    "gives none for %s",
    (_name, payload) => {
      expect(decodePcmChunk(payload as never)).toBeUndefined();
    },
  );

  it("fails on text that is not base64", () => {
    expect(() => decodePcmChunk({ pcm: "not base64!" })).toThrow("not valid base64");
  });
});

describe("rms and meterLevel", () => {
  it.each([
    ["empty block", [], 0],
    ["3 and 4", [3, 4], Math.sqrt(12.5)],
    ["constant", [-0.5, 0.5, -0.5], 0.5],
  ])("rms of %s", (_name, block, value) => {
    expect(rms(block)).toBeCloseTo(value, 12);
  });

  it.each([
    ["silence", [0, 0], 0],
    ["quiet", [0.01, -0.01], 2.2 * 0.1],
    ["capped at 1", [0.25, -0.25], 1],
  ])("meterLevel of %s", (_name, block, value) => {
    expect(meterLevel(block)).toBeCloseTo(value, 6);
  });
});

describe("frameActivity", () => {
  const constant = (n: number, v: number) => new Float32Array(n).fill(v);

  it.each([
    ["a block shorter than one frame", constant(959, 0.5), 48000, 0.1, 0, 0],
    ["one whole 48 kHz frame", constant(960, 0.5), 48000, 0.1, 20, 0.5],
    ["the partial frame is ignored", constant(960 + 959, 0.5), 48000, 0.1, 20, 0.5],
    ["a frame exactly at the threshold is not voiced", constant(320, 0.5), 16000, 0.5, 0, 0.5],
    ["882 samples per frame at 44100 Hz", constant(882 * 3, 0.5), 44100, 0.1, 60, 0.5],
    ["frames of one sample at very low rates", constant(4, 0.5), 10, 0.1, 80, 0.5],
  ])("%s", (_name, block, rate, threshold, voicedMs, quietest) => {
    expect(frameActivity(block, rate, threshold)).toMatchObject({ voicedMs, quietest });
  });

  it("tracks the quietest frame", () => {
    const block = new Float32Array(320 * 3);
    block.fill(0.3, 0, 320);
    block.fill(0.001, 320, 640);
    block.fill(0.2, 640);
    const a = frameActivity(block, 16000, 0.1);
    expect(a.voicedMs).toBe(40);
    expect(a.quietest).toBeCloseTo(0.001, 9);
    expect(a.trailingQuietMs).toBe(0);
  });

  it.each([
    ["voiced to the end", [1, 1, 1], 0],
    ["quiet after the last voiced frame", [1, 0, 1, 0, 0], 40],
    ["no voiced frame: all of it", [0, 0, 0], 60],
  ])("counts the quiet frames after the last voiced one: %s", (_name, frames, trailing) => {
    const block = new Float32Array(320 * frames.length);
    frames.forEach((on, f) => block.fill(on ? 0.3 : 0.001, f * 320, (f + 1) * 320));
    expect(frameActivity(block, 16000, 0.1).trailingQuietMs).toBe(trailing);
  });
});

describe("autoGain", () => {
  it.each([
    ["peak 0.5 is scaled by 1.8", [0.5, -0.25], 1.8],
    ["peak 0.001 is scaled by the cap of 30", [0.001, -0.0005], 30],
    ["negative peak counts", [0.1, -0.45], 2],
  ])("%s", (_name, values, gain) => {
    const block = Float32Array.from(values);
    const out = autoGain(block);
    expect(out).not.toBe(block);
    out.forEach((v, i) => expect(v).toBeCloseTo(block[i] * gain, 6));
    expect(Array.from(block)).toEqual(Array.from(Float32Array.from(values)));
  });

  it.each([
    ["peak 0.86", [0.86, -0.2]],
    ["peak 0.9", [0.9]],
    ["silence", [0, 0]],
    ["empty", []],
  ])("returns %s unchanged", (_name, values) => {
    const block = Float32Array.from(values);
    expect(autoGain(block)).toBe(block);
  });
});

describe("resampleTo16k", () => {
  it("returns a 16 kHz block as it is", () => {
    const block = Float32Array.from([1, 2, 3]);
    expect(resampleTo16k(block, 16000)).toBe(block);
  });

  it("averages groups of 3 from 48 kHz", () => {
    const out = resampleTo16k(Float32Array.from([1, 2, 3, 4, 5, 6, 7, 8]), 48000);
    expect(Array.from(out)).toEqual([2, 5]);
  });

  it("averages groups of 2 or 3 from 44.1 kHz by the rounded-down positions", () => {
    const input = Float32Array.from({ length: 441 }, (_, i) => i);
    const out = resampleTo16k(input, 44100);
    expect(out.length).toBe(160);
    const ratio = 44100 / 16000;
    const sizes = new Set<number>();
    for (let i = 0; i < out.length; i++) {
      const from = Math.floor(i * ratio);
      const to = Math.min(input.length, Math.floor((i + 1) * ratio));
      sizes.add(to - from);
      expect(out[i]).toBeCloseTo((from + to - 1) / 2, 4);
    }
    expect([...sizes].sort()).toEqual([2, 3]);
    expect(Array.from(out.slice(0, 2))).toEqual([0.5, 3]); // inputs 0..1, then 2..4
  });

  it("keeps the duration from a slower microphone", () => {
    const input = Float32Array.from({ length: 8000 }, (_, i) => Math.sin(i / 10));
    const out = resampleTo16k(input, 8000);
    expect(out.length).toBe(16000);
    expect(out[0]).toBe(input[0]);
    expect(out[2]).toBeCloseTo(input[1], 6);
    expect(out[3]).toBeCloseTo((input[1] + input[2]) / 2, 6);
    expect(out.every((v) => Number.isFinite(v))).toBe(true);
    expect(rms(out)).toBeCloseTo(rms(input), 2);
  });

  it.each([0, -8000, NaN, Infinity])("refuses the rate %s", (rate) => {
    expect(() => resampleTo16k(new Float32Array(4), rate)).toThrow(RangeError);
  });
});
