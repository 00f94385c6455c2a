// The entry starts the page's code after the first frame, or by its timer in a window that is never
// drawn.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const main = { runs: 0 };

let frames: FrameRequestCallback[];

beforeEach(() => {
  vi.useFakeTimers();
  vi.resetModules();
  main.runs = 0;
  // Evaluated each time the entry's import of the page's code runs.
  vi.doMock("./main", () => {
    main.runs += 1;
    return {};
  });
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
});

afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

/** Lets the dynamic import of the page's code settle. */
async function settle() {
  for (let i = 0; i < 5; i++) await vi.dynamicImportSettled();
}

describe("the page's entry", () => {
  it("waits for the first frame and starts the code then", async () => {
    await import("./boot");
    await settle();
    expect(main.runs).toBe(0);

    frames.forEach((frame) => frame(0));
    await settle();
    expect(main.runs).toBe(1);
  });

  it("starts the code by its timer in a window that gets no frames", async () => {
    await import("./boot");
    await vi.advanceTimersByTimeAsync(150);
    await settle();
    expect(main.runs).toBe(0);

    await vi.advanceTimersByTimeAsync(100);
    await settle();
    expect(main.runs).toBe(1);
  });
});
