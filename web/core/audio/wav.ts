// 16-bit mono PCM WAV files, the form in which utterances and voice samples are uploaded.

/** The bytes of a WAV file: a 44-byte header and the samples as signed 16-bit little-endian values. */
export function wavBytes(block: ArrayLike<number>, rate: number): ArrayBuffer {
  const n = block.length;
  const buffer = new ArrayBuffer(44 + 2 * n);
  const view = new DataView(buffer);
  const text = (offset: number, s: string) => {
    for (let i = 0; i < s.length; i++) view.setUint8(offset + i, s.charCodeAt(i));
  };
  text(0, "RIFF");
  view.setUint32(4, 36 + 2 * n, true);
  text(8, "WAVE");
  text(12, "fmt ");
  view.setUint32(16, 16, true);
  view.setUint16(20, 1, true); // PCM
  view.setUint16(22, 1, true); // mono
  view.setUint32(24, rate, true);
  view.setUint32(28, rate * 2, true);
  view.setUint16(32, 2, true);
  view.setUint16(34, 16, true);
  text(36, "data");
  view.setUint32(40, 2 * n, true);
  for (let i = 0; i < n; i++) {
    const s = Math.max(-1, Math.min(1, block[i]));
    view.setInt16(44 + 2 * i, Math.trunc(s < 0 ? s * 32768 : s * 32767), true);
  }
  return buffer;
}

/** The block as a WAV file at its own rate. */
export function encodeWav(block: ArrayLike<number>, rate: number): File {
  return new File([wavBytes(block, rate)], "audio.wav", { type: "audio/wav" });
}
