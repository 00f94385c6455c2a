// The entry starts the page's code after the first frame, or by its timer in a window that is never
// drawn.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";

const main = { runs: 0, fails: false };

let frames: FrameRequestCallback[];

beforeEach(() => {
  vi.useFakeTimers();
  vi.resetModules();
  main.runs = 0;
  main.fails = false;
  // Evaluated each time the entry's import of the page's code runs.
  vi.doMock("./main", () => {
    main.runs += 1;
    if (main.fails) throw new Error("the page's code did not load");
    return {};
  });
  frames = [];
  vi.stubGlobal("requestAnimationFrame", (callback: FrameRequestCallback) => frames.push(callback));
});

afterEach(() => {
  vi.useRealTimers();
  vi.restoreAllMocks();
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

  it("says so in the shell when the page's code cannot be loaded, instead of loading for ever", async () => {
    document.body.innerHTML = '<div id="root"><div id="tv-boot" role="status"><p>Loading…</p></div></div>';
    main.fails = true;
    vi.spyOn(console, "error").mockImplementation(() => {});
    await import("./boot");
    frames.forEach((frame) => frame(0));
    await settle();
    expect(document.getElementById("tv-boot")).toHaveTextContent("Torvel could not start. Please restart it.");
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
