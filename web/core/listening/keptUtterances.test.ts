// The utterances kept while the service is away, with a scripted service that is away until told
// otherwise, and fake timers for the retries.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ServiceError, ServiceUnreachableError } from "../service/errors";
import { KeptUtterances, RETRY_MS, serviceAway, type KeptStatus, type SendOutcome } from "./keptUtterances";

function service(options: { capacity?: number } = {}) {
  let away = false;
  let closed = false;
  const sent: Array<[string, boolean]> = [];
  const statuses: KeptStatus[] = [];
  let pending: Array<() => void> = [];
  let slow = false;
  const kept = new KeptUtterances<string>({
    send: async (item, late): Promise<SendOutcome> => {
      if (slow) await new Promise<void>((resolve) => pending.push(resolve));
      if (away) return "away";
      sent.push([item, late]);
      return "done";
    },
    onStatus: (status) => statuses.push(status),
    closed: () => closed,
    capacity: options.capacity,
  });
  return {
    kept,
    sent,
    statuses,
    goAway: () => void (away = true),
    comeBack: () => void (away = false),
    close: () => void (closed = true),
    slowly: () => void (slow = true),
    answer: () => {
      const all = pending;
      pending = [];
      all.forEach((resolve) => resolve());
    },
  };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe("utterances kept while the service is away", () => {
  it("go out once it answers, in the order they were said, marked late; new ones wait behind them", async () => {
    const s = service();
    await s.kept.submit("hello");
    expect(s.sent).toEqual([["hello", false]]);

    s.goAway();
    await s.kept.submit("first");
    await s.kept.submit("second"); // waits behind "first" without being tried on its own
    await vi.advanceTimersByTimeAsync(3 * RETRY_MS); // tried again, still away
    expect(s.sent).toEqual([["hello", false]]);
    expect(s.kept.waiting).toBe(2);

    s.comeBack();
    await s.kept.submit("third"); // the service is back, but earlier words still wait: it goes after them
    expect(s.sent).toEqual([["hello", false]]);
    await vi.advanceTimersByTimeAsync(RETRY_MS);
    expect(s.sent).toEqual([
      ["hello", false],
      ["first", true],
      ["second", true],
      ["third", true],
    ]);
    expect(s.statuses.at(-1)).toEqual({ waiting: 0, dropped: 0 });
    await s.kept.drained();

    await s.kept.submit("after"); // nothing waits any more: sent at once, on time
    expect(s.sent.at(-1)).toEqual(["after", false]);
  });

  it("keep their spoken order when sends that ran side by side find the service away in another order", async () => {
    const s = service();
    s.slowly();
    s.goAway();
    const first = s.kept.submit("first");
    const second = s.kept.submit("second");
    await vi.advanceTimersByTimeAsync(0);
    s.answer();
    await Promise.all([first, second]);
    expect(s.kept.waiting).toBe(2);
    s.comeBack();
    await vi.advanceTimersByTimeAsync(RETRY_MS);
    s.answer();
    await vi.advanceTimersByTimeAsync(0);
    s.answer();
    await vi.advanceTimersByTimeAsync(0);
    expect(s.sent).toEqual([
      ["first", true],
      ["second", true],
    ]);
  });

  it("let the oldest go beyond their bound, and say how many", async () => {
    const s = service({ capacity: 3 });
    s.goAway();
    for (const word of ["a", "b", "c", "d", "e"]) await s.kept.submit(word);
    expect(s.statuses.at(-1)).toEqual({ waiting: 3, dropped: 2 });
    s.comeBack();
    await vi.advanceTimersByTimeAsync(RETRY_MS);
    expect(s.sent.map(([word]) => word)).toEqual(["c", "d", "e"]);
    // A later outage counts afresh.
    s.goAway();
    await s.kept.submit("f");
    expect(s.statuses.at(-1)).toEqual({ waiting: 1, dropped: 0 });
  });

  it("are let go when the screen closes", async () => {
    const s = service();
    s.goAway();
    await s.kept.submit("lost with the screen");
    s.close();
    s.comeBack();
    await vi.advanceTimersByTimeAsync(RETRY_MS);
    expect(s.sent).toEqual([]);
    expect(s.kept.waiting).toBe(0);
    await s.kept.drained();
  });
});

describe("which failures mean the service is away", () => {
  it.each([
    ["no connection", new ServiceUnreachableError(new TypeError("Failed to fetch")), true],
    ["a gateway without the service", new ServiceError(502, "Bad gateway"), true],
    ["the service stopping", new ServiceError(503, "The service is stopping."), true],
    ["a gateway timeout", new ServiceError(504, "Gateway timeout"), true],
    ["a refused recording", new ServiceError(413, "The recording is too long."), false],
    ["a failure inside the service", new ServiceError(500, "Transcription failed."), false],
    ["an ended session", new ServiceError(409, "This session has ended."), false],
    ["anything else", new Error("odd"), false],
  ])("%s", (_what, error, away) => {
    expect(serviceAway(error)).toBe(away);
  });
});
