import { describe, expect, it } from "vitest";
import { meterLevel } from "./dsp";
import { UtteranceSegmenter, type SegmenterOptions } from "./UtteranceSegmenter";

const RATE = 16000;
const FRAME = 320; // 20 ms at 16 kHz
const LOUD = 0.1;
const ROOM = 0.001;

/** A chunk of 20 ms frames at a constant level: the first `voiced` loud, the rest at room noise. */
function chunk(frames: number, voiced: number, loud = LOUD, quiet = ROOM): Float32Array {
  const block = new Float32Array(frames * FRAME);
  for (let f = 0; f < frames; f++) {
    const level = f < voiced ? loud : quiet;
    for (let i = 0; i < FRAME; i++) block[f * FRAME + i] = i % 2 ? level : -level;
  }
  return block;
}
const speech = (voiced = 25) => chunk(25, voiced); // half a second
const quiet = () => chunk(25, 0);
const silence = () => new Float32Array(25 * FRAME);

interface Delivered {
  samples: Float32Array;
  rate: number;
  start: number;
  end: number;
}

/** A segmenter on a clock that advances by each chunk's duration as it arrives. */
function harness(options: SegmenterOptions = {}) {
  let clock = 1_000_000;
  const delivered: Delivered[] = [];
  const seg = new UtteranceSegmenter((samples, rate, start, end) => delivered.push({ samples, rate, start, end }), {
    ...options,
    now: () => clock,
  });
  let lastRate = RATE;
  // `null` pushes a chunk without a rate.
  const push = (block: Float32Array, rate: number | null = RATE) => {
    if (rate !== null) lastRate = rate;
    clock += (block.length / lastRate) * 1000;
    return rate === null ? seg.push(block) : seg.push(block, rate);
  };
  return { seg, delivered, push, time: () => clock };
}

const concat = (...blocks: Float32Array[]) => {
  const out = new Float32Array(blocks.reduce((n, b) => n + b.length, 0));
  let o = 0;
  for (const b of blocks) {
    out.set(b, o);
    o += b.length;
  }
  return out;
};

describe("UtteranceSegmenter noise floor", () => {
  it("keeps its estimate through digital silence", () => {
    const { seg, push, delivered } = harness();
    for (let i = 0; i < 10; i++) push(silence());
    expect(seg.threshold()).toBeCloseTo(0.005, 12);
    expect(seg.speaking).toBe(false);
    seg.flush();
    expect(delivered).toEqual([]);
  });

  it.each([
    ["drops at once to a quieter room", [0.001], 2.5 * 0.001],
    ["rises slowly", [0.001, 0.011], 2.5 * (0.98 * 0.001 + 0.02 * 0.011)],
    ["never below the absolute floor", [0.0001], 0.0007],
    ["capped at 0.02", Array(300).fill(0.5), 0.05],
  ])("%s", (_name, levels, threshold) => {
    const { seg, push } = harness();
    for (const level of levels) push(chunk(5, 0, LOUD, level));
    expect(seg.threshold()).toBeCloseTo(threshold, 9);
  });

  it("measures a chunk against the threshold from before that chunk", () => {
    const { seg, push } = harness();
    push(chunk(5, 0, LOUD, 0.001)); // threshold 0.0025
    // Frames at 0.003 are voiced against 0.0025 although this very chunk raises the estimate.
    push(chunk(5, 0, LOUD, 0.003));
    expect(seg.speaking).toBe(true);
    expect(seg.threshold()).toBeGreaterThan(0.0025);
  });
});

describe("UtteranceSegmenter utterances", () => {
  it("starts with the quiet chunk before the speech and ends after 1200 ms of quiet", () => {
    const { push, delivered, time } = harness();
    const leadIn = quiet();
    const words = speech();
    push(quiet());
    push(leadIn);
    push(words);
    const spokenAt = time();
    const tail = [quiet(), quiet()];
    for (const t of tail) push(t);
    expect(delivered).toHaveLength(0); // 1000 ms of quiet keeps it open
    const last = quiet();
    push(last);
    expect(delivered).toHaveLength(1);
    const u = delivered[0];
    expect(u.rate).toBe(RATE);
    expect(u.samples).toEqual(concat(leadIn, words, ...tail, last));
    expect(u.start).toBe(spokenAt - 500); // the lead-in does not move the start
    expect(u.end).toBe(spokenAt);
  });

  it.each([
    ["speech to the end of its chunk: three quiet chunks", 25, 3],
    ["speech ending 300 ms before its chunk does: two quiet chunks", 10, 2],
    ["speech ending 180 ms before its chunk does: still three", 16, 3],
  ])("counts the quiet from the last voiced frame, %s", (_name, voicedFrames, quietChunks) => {
    const { push, delivered } = harness();
    push(speech());
    push(speech(voicedFrames));
    for (let i = 1; i < quietChunks; i++) push(quiet());
    expect(delivered).toHaveLength(0);
    push(quiet());
    expect(delivered).toHaveLength(1);
  });

  it("gives the very first chunk no lead-in", () => {
    const { seg, push, delivered } = harness();
    const words = speech();
    push(words);
    seg.flush();
    expect(delivered).toHaveLength(1);
    expect(delivered[0].samples).toEqual(words);
  });

  it.each([
    ["12 voiced frames (240 ms) are dropped", [speech(12)], 0],
    ["13 voiced frames (260 ms) are delivered", [speech(13)], 1],
    ["voiced frames of quiet chunks do not count", [speech(11), chunk(25, 2), chunk(25, 2)], 0],
    ["speech spread over two chunks counts in full", [speech(7), speech(6)], 1],
  ])("%s", (_name, chunks, count) => {
    const { seg, push, delivered } = harness();
    for (const c of chunks) push(c);
    seg.flush();
    expect(delivered).toHaveLength(count);
  });

  it("cuts continuous speech at 25 s and reuses its last chunk as the next lead-in", () => {
    const { push, delivered } = harness();
    const chunks = Array.from({ length: 52 }, () => speech());
    chunks.forEach((c, i) => {
      push(c);
      expect(delivered).toHaveLength(i < 49 ? 0 : 1);
    });
    expect(delivered[0].samples.length).toBe(50 * 25 * FRAME);
    push(quiet());
    push(quiet());
    push(quiet());
    expect(delivered).toHaveLength(2);
    // chunk 50 and 51 started the second utterance, with chunk 49 (the first's last) as its lead-in.
    expect(delivered[1].samples.subarray(0, chunks[49].length)).toEqual(chunks[49]);
    expect(delivered[1].samples.length).toBe((3 + 3) * 25 * FRAME);
  });

  it("lets a quiet chunk after the end replace the lead-in", () => {
    const { seg, push, delivered } = harness();
    push(speech());
    for (let i = 0; i < 3; i++) push(quiet());
    expect(delivered).toHaveLength(1);
    const between = chunk(25, 0, LOUD, 0.0011);
    const words = speech();
    push(between);
    push(words);
    seg.flush();
    expect(delivered[1].samples).toEqual(concat(between, words));
  });

  it("honours its options", () => {
    const { push, delivered } = harness({ silenceMs: 400, maxMs: 60000, minSpeechMs: 100 });
    push(speech(5)); // 100 ms of voice
    push(quiet());
    expect(delivered).toHaveLength(1);
  });

  it("reset drops the pending utterance but keeps the noise estimate and the rate", () => {
    const { seg, push, delivered } = harness();
    push(chunk(25, 0, LOUD, 0.001), 8000);
    push(chunk(25, 25), 8000);
    const threshold = seg.threshold();
    seg.reset();
    seg.flush();
    expect(delivered).toHaveLength(0);
    expect(seg.threshold()).toBe(threshold);
    const words = chunk(50, 50);
    push(words, null); // no rate: the last one stays
    expect(seg.chunkMs).toBe((words.length / 8000) * 1000);
    seg.flush();
    expect(delivered[0].rate).toBe(8000);
  });

  it("assumes 48 kHz until a chunk states its rate", () => {
    const { seg } = harness();
    const block = new Float32Array(4800);
    expect(seg.push(block)).toBe(0);
    expect(seg.chunkMs).toBe(100);
  });

  it("answers each chunk's meter level and tells whether it was speech", () => {
    const { seg, push } = harness();
    const words = speech();
    expect(push(words)).toBe(meterLevel(words));
    expect(seg.speaking).toBe(true);
    expect(seg.chunkMs).toBe(500);
    push(quiet());
    expect(seg.speaking).toBe(false);
  });
});
