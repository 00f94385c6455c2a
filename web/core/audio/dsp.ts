// Page-side signal processing of captured sound: decoding "audio-chunk" payloads, loudness measures,
// peak normalisation and the 16 kHz resampler. Pure functions over Float32Array blocks; none of them
// changes its input.

/** The payload of the native "audio-chunk" event. */
export interface AudioChunk {
  source?: string;
  rate?: number;
  /** base64 of mono signed 16-bit little-endian samples */
  pcm?: string;
  /** samples already in -1..1, used only when `pcm` is absent */
  samples?: ArrayLike<number>;
}

export const FRAME_MS = 20;

/**
 * The chunk's samples as floats, or undefined when there is no payload or it holds neither `pcm` nor
 * `samples`. Throws when `pcm` is not base64; the caller drops that chunk.
 */
export function decodePcmChunk(payload: AudioChunk | null | undefined): Float32Array | undefined {
  if (!payload) return undefined;
  if (typeof payload.pcm === "string") {
    let text: string;
    try {
      text = atob(payload.pcm);
    } catch {
      throw new Error("The audio chunk is not valid base64.");
    }
    const n = text.length >> 1; // a trailing odd byte is ignored
    const out = new Float32Array(n);
    for (let i = 0; i < n; i++) {
      let v = text.charCodeAt(2 * i) | (text.charCodeAt(2 * i + 1) << 8);
      if (v >= 32768) v -= 65536;
      out[i] = v / 32768;
    }
    return out;
  }
  if (payload.samples != null) return Float32Array.from(payload.samples);
  return undefined;
}

/** Root mean square; 0 for an empty block. */
export function rms(block: ArrayLike<number>): number {
  let sum = 0;
  for (let i = 0; i < block.length; i++) sum += block[i] * block[i];
  return Math.sqrt(sum / Math.max(block.length, 1));
}

export interface FrameActivity {
  /** 20 ms for every whole frame whose RMS is strictly above the threshold */
  voicedMs: number;
  /** the smallest frame RMS, 0 when the block holds no whole frame */
  quietest: number;
  /** 20 ms for every whole frame after the last voiced one (all of them when none is voiced) */
  trailingQuietMs: number;
}

/** Voiced time of a block measured in whole 20 ms frames; a trailing partial frame is ignored. */
export function frameActivity(block: ArrayLike<number>, rate: number, threshold: number): FrameActivity {
  const frame = Math.max(1, Math.round((rate * FRAME_MS) / 1000));
  let voiced = 0;
  let trailingQuiet = 0;
  let quietest = Infinity;
  for (let start = 0; start + frame <= block.length; start += frame) {
    let sum = 0;
    for (let i = start; i < start + frame; i++) sum += block[i] * block[i];
    const level = Math.sqrt(sum / frame);
    if (level > threshold) {
      voiced++;
      trailingQuiet = 0;
    } else {
      trailingQuiet++;
    }
    if (level < quietest) quietest = level;
  }
  return { voicedMs: voiced * FRAME_MS, quietest: quietest === Infinity ? 0 : quietest, trailingQuietMs: trailingQuiet * FRAME_MS };
}

/** 0..1 for the level meters: 2.2 × √rms, capped at 1. */
export function meterLevel(block: ArrayLike<number>): number {
  return Math.min(1, 2.2 * Math.sqrt(rms(block)));
}

/** Raises a quiet block towards a peak of 0.9, by at most 30×; loud or silent blocks come back as they are. */
export function autoGain(block: Float32Array): Float32Array {
  let peak = 0;
  for (let i = 0; i < block.length; i++) peak = Math.max(peak, Math.abs(block[i]));
  if (peak === 0) return block;
  const gain = Math.min(30, 0.9 / peak);
  if (gain <= 1.05) return block;
  const out = new Float32Array(block.length);
  for (let i = 0; i < block.length; i++) out[i] = block[i] * gain;
  return out;
}

/**
 * The block at 16000 Hz. From higher rates each output is the mean of its box of inputs; from lower
 * rates (a slow microphone) the block is interpolated linearly, so the result keeps the duration.
 */
export function resampleTo16k(block: Float32Array, rate: number): Float32Array {
  if (!(rate > 0) || !Number.isFinite(rate)) throw new RangeError("The sample rate must be a positive number.");
  if (rate === 16000) return block;
  const ratio = rate / 16000;
  const length = Math.floor(block.length / ratio);
  const out = new Float32Array(length);
  if (ratio > 1) {
    for (let i = 0; i < length; i++) {
      const from = Math.floor(i * ratio);
      const to = Math.min(block.length, Math.floor((i + 1) * ratio));
      let sum = 0;
      for (let j = from; j < to; j++) sum += block[j];
      out[i] = to > from ? sum / (to - from) : 0;
    }
    return out;
  }
  for (let i = 0; i < length; i++) {
    const pos = i * ratio;
    const j = Math.floor(pos);
    const next = Math.min(j + 1, block.length - 1);
    const t = pos - j;
    out[i] = block[j] * (1 - t) + block[next] * t;
  }
  return out;
}
