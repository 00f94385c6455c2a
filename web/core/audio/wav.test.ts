import { describe, expect, it } from "vitest";
import { encodeWav, wavBytes } from "./wav";

const ascii = (view: DataView, offset: number) =>
  String.fromCharCode(...Array.from({ length: 4 }, (_, i) => view.getUint8(offset + i)));

describe("encodeWav", () => {
  it("writes the 44-byte header of 16-bit mono PCM at the block's rate", () => {
    const view = new DataView(wavBytes(new Float32Array(3), 16000));
    expect(view.byteLength).toBe(44 + 6);
    const fields: Array<[number, "text" | 16 | 32, string | number]> = [
      [0, "text", "RIFF"],
      [4, 32, 36 + 6],
      [8, "text", "WAVE"],
      [12, "text", "fmt "],
      [16, 32, 16],
      [20, 16, 1],
      [22, 16, 1],
      [24, 32, 16000],
      [28, 32, 32000],
      [32, 16, 2],
      [34, 16, 16],
      [36, "text", "data"],
      [40, 32, 6],
    ];
    for (const [offset, kind, value] of fields) {
      const got = kind === "text" ? ascii(view, offset) : kind === 16 ? view.getUint16(offset, true) : view.getUint32(offset, true);
      expect(got, `offset ${offset}`).toBe(value);
    }
  });

  it("clamps, then scales negatives by 32768 and the rest by 32767, cutting toward zero", () => {
    const input = [-1, 1, 2, -2, 0.5, -0.5, 0.99999, -0.00001, 0];
    const view = new DataView(wavBytes(Float32Array.from(input), 8000));
    const samples = input.map((_, i) => view.getInt16(44 + 2 * i, true));
    expect(samples).toEqual([-32768, 32767, 32767, -32768, 16383, -16384, 32766, 0, 0]);
  });

  it("gives a 44-byte file with data length 0 for an empty block", () => {
    const file = encodeWav(new Float32Array(0), 16000);
    expect(file.type).toBe("audio/wav");
    expect(file.size).toBe(44);
    expect(new DataView(wavBytes([], 16000)).getUint32(40, true)).toBe(0);
  });

  it("is a file of type audio/wav holding the encoded bytes", () => {
    const file = encodeWav(Float32Array.from([0.1, -0.1]), 44100);
    expect(file.type).toBe("audio/wav");
    expect(file.size).toBe(48);
    expect(file.name).toMatch(/\.wav$/);
  });
});
