// Page-side cost of one source's listening: decodePcmChunk + UtteranceSegmenter.push on half-second
// chunks at 16 kHz, as the capture sends them, given as a multiple of real time.

import { it } from "vitest";
import { decodePcmChunk } from "../../web/core/audio/dsp";
import { UtteranceSegmenter } from "../../web/core/audio/UtteranceSegmenter";

function chunkPayload(seconds: number, speech: boolean, seed: number) {
  const n = Math.round(16000 * seconds);
  const bytes = new Uint8Array(n * 2);
  for (let i = 0; i < n; i++) {
    const noise = (Math.sin(i * 12.9898 + seed) * 43758.5453) % 1;
    const v = speech ? 0.3 * Math.sin((2 * Math.PI * 220 * i) / 16000) + 0.01 * noise : 0.002 * noise;
    const s = Math.max(-32768, Math.min(32767, Math.round(v * 32767)));
    bytes[2 * i] = s & 0xff;
    bytes[2 * i + 1] = (s >> 8) & 0xff;
  }
  let text = "";
  for (let i = 0; i < bytes.length; i++) text += String.fromCharCode(bytes[i]);
  return { source: "system", rate: 16000, pcm: btoa(text) };
}

it("decode + segmenter throughput", () => {
  // A talk pattern: 4 s of speech, 2 s of quiet, as 0.5 s chunks.
  const speech = chunkPayload(0.5, true, 1);
  const quiet = chunkPayload(0.5, false, 2);
  const pattern = [...Array(8).fill(speech), ...Array(4).fill(quiet)];
  const audioSeconds = Number(process.env.TORVEL_BENCH_SECONDS ?? 3600);
  const chunks = audioSeconds * 2;
  let utterances = 0;
  const segmenter = new UtteranceSegmenter(() => utterances++);

  for (let i = 0; i < 200; i++) segmenter.push(decodePcmChunk(pattern[i % pattern.length])!, 16000); // warm-up
  utterances = 0;
  const start = performance.now();
  for (let i = 0; i < chunks; i++) segmenter.push(decodePcmChunk(pattern[i % pattern.length])!, 16000);
  const seconds = (performance.now() - start) / 1000;
  console.log(
    `page: ${audioSeconds} s of 16 kHz chunks decoded and segmented in ${seconds.toFixed(2)} s ` +
      `(${(audioSeconds / seconds).toFixed(0)}x real time, ${((seconds / chunks) * 1000).toFixed(3)} ms per 0.5 s chunk, ` +
      `${utterances} utterances)`,
  );
});
