// The push path and its fallback, with a stand-in for the stream's opening and fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { ServiceError } from "../service/errors";
import { eventStream, sse } from "./eventStream.testutil";
import { FEED_RETRY_MS, FEED_SILENCE_MS, FEED_WORDS_EVERY_MS, SessionFeed, type SessionEvent } from "./sessionFeed";

type Opening = () => Promise<Response>;

function feedWith(openings: Opening[]) {
  const paths: string[] = [];
  const delivered: SessionEvent[][] = [];
  const liveChanges: boolean[] = [];
  let cursor: string | undefined = "4.2";
  const open = vi.fn(async (path: string) => {
    paths.push(path);
    const next = openings.shift();
    if (!next) throw new TypeError("no more openings in this test");
    return next();
  });
  const feed = new SessionFeed(
    "s1",
    {
      events: (events) => delivered.push(events),
      cursor: () => cursor,
      advance: (next) => {
        cursor = next;
      },
      live: (on) => liveChanges.push(on),
    },
    { open },
  );
  return { feed, open, paths, delivered, liveChanges, cursor: () => cursor };
}

const refused = (status: number) => () => Promise.reject(new ServiceError(status, "refused"));
const unreachable = () => Promise.reject(new TypeError("Load failed"));

beforeEach(() => {
  vi.useFakeTimers();
});
afterEach(() => {
  vi.useRealTimers();
});

describe("a service without an event stream", () => {
  for (const [name, opening] of [
    ["404", refused(404)],
    ["405", refused(405)],
    ["an answer that is not an event stream", () => Promise.resolve(new Response("<html>", { headers: { "Content-Type": "text/html" } }))],
  ] as Array<[string, Opening]>) {
    it(`is polled as before and asked no more (${name})`, async () => {
      const { feed, open, liveChanges } = feedWith([opening]);
      feed.want(true);
      await vi.advanceTimersByTimeAsync(120_000);
      feed.want(true);
      await vi.advanceTimersByTimeAsync(120_000);
      expect(open).toHaveBeenCalledTimes(1);
      expect(feed.status).toBe("absent");
      expect(feed.live).toBe(false);
      expect(liveChanges).toEqual([]);
    });
  }
});

describe("a service with an event stream", () => {
  it("opens from the engine's cursor, hands over each read's events together, and moves the cursor", async () => {
    const stream = eventStream();
    const { feed, paths, delivered, liveChanges, cursor } = feedWith([() => Promise.resolve(stream.response)]);
    feed.want(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(paths).toEqual(["/api/sessions/s1/events?cursor=4.2"]);
    expect(feed.live).toBe(true);
    expect(liveChanges).toEqual([true]);

    stream.send(": stream open\n\n");
    stream.send(
      sse("line", { id: "l5", message: "Why us?" }) +
        sse("answer", { id: "a1", answer: "I", state: "writing" }) +
        sse("answer", { id: "a1", answer: "I led", state: "writing" }, "5.7"),
    );
    stream.send(sse("mystery", { id: 1 }) + "event: answer\ndata: not json\n\n");
    await vi.advanceTimersByTimeAsync(0);
    expect(delivered).toHaveLength(1);
    expect(delivered[0].map((e) => e.kind)).toEqual(["line", "answer", "answer"]);
    expect(cursor()).toBe("5.7");
    feed.stop();
  });

  it("hands over the words of an answer being written in groups, and the rest at once", async () => {
    const stream = eventStream();
    const { feed, delivered, cursor } = feedWith([() => Promise.resolve(stream.response)]);
    feed.want(true);
    await vi.advanceTimersByTimeAsync(0);
    const words = (text: string, state = "writing") => sse("answer", { id: "a1", answer: text, state });
    const shown = () => delivered.map((batch) => batch.map((e) => (e.kind === "answer" ? e.answer.answer : e.kind)));

    stream.send(words("I")); // the first words after a pause: at once
    await vi.advanceTimersByTimeAsync(0);
    stream.send(words("I led"));
    await vi.advanceTimersByTimeAsync(30);
    stream.send(sse("answer", { id: "a1", answer: "I led the", state: "writing" }, "1.5"));
    await vi.advanceTimersByTimeAsync(0);
    expect(shown()).toEqual([["I"]]);
    await vi.advanceTimersByTimeAsync(FEED_WORDS_EVERY_MS - 30);
    expect(shown()).toEqual([["I"], ["I led", "I led the"]]);
    expect(cursor()).toBe("1.5");

    stream.send(words("I led the team"));
    await vi.advanceTimersByTimeAsync(10);
    stream.send(words("I led the team.", "done")); // finished: at once, with what was held before it
    await vi.advanceTimersByTimeAsync(0);
    expect(shown().slice(2)).toEqual([["I led the team", "I led the team."]]);
    feed.stop();
  });

  it("hands back to polling when the stream breaks and tries again with growing pauses, from the newest cursor", async () => {
    const first = eventStream();
    const last = eventStream();
    const { feed, open, paths, liveChanges } = feedWith([
      () => Promise.resolve(first.response),
      unreachable,
      refused(503),
      () => Promise.resolve(last.response),
    ]);
    feed.want(true);
    await vi.advanceTimersByTimeAsync(0);
    first.send(sse("line", { id: "l9" }, "9.0"));
    first.fail();
    await vi.advanceTimersByTimeAsync(0);
    expect(feed.live).toBe(false);
    expect(liveChanges).toEqual([true, false]);

    await vi.advanceTimersByTimeAsync(FEED_RETRY_MS[0] - 1);
    expect(open).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(open).toHaveBeenCalledTimes(2); // unreachable
    await vi.advanceTimersByTimeAsync(FEED_RETRY_MS[1]);
    expect(open).toHaveBeenCalledTimes(3); // busy
    await vi.advanceTimersByTimeAsync(FEED_RETRY_MS[2] - 1);
    expect(open).toHaveBeenCalledTimes(3);
    await vi.advanceTimersByTimeAsync(1);
    expect(open).toHaveBeenCalledTimes(4);
    expect(paths[3]).toBe("/api/sessions/s1/events?cursor=9.0");
    expect(feed.live).toBe(true);
    feed.stop();
    expect(liveChanges).toEqual([true, false, true, false]);
  });

  it("takes a silent stream for dead and opens it again", async () => {
    const quiet = eventStream();
    const next = eventStream();
    const { feed, open } = feedWith([() => Promise.resolve(quiet.response), () => Promise.resolve(next.response)]);
    feed.want(true);
    await vi.advanceTimersByTimeAsync(0);
    quiet.send(": keep-alive\n\n");
    await vi.advanceTimersByTimeAsync(FEED_SILENCE_MS - 1);
    expect(feed.live).toBe(true);
    await vi.advanceTimersByTimeAsync(1);
    expect(feed.live).toBe(false);
    await vi.advanceTimersByTimeAsync(FEED_RETRY_MS[0]);
    expect(open).toHaveBeenCalledTimes(2);
    expect(feed.live).toBe(true);
    feed.stop();
  });

  it("does not follow an ended session until it is open again, and stops for good with the screen", async () => {
    const stream = eventStream();
    const again = eventStream();
    const { feed, open } = feedWith([refused(409), () => Promise.resolve(stream.response), () => Promise.resolve(again.response)]);
    feed.want(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(open).toHaveBeenCalledTimes(1);
    expect(feed.status).toBe("idle");

    feed.want(true); // a poll saw it open again (extended)
    await vi.advanceTimersByTimeAsync(0);
    expect(feed.live).toBe(true);
    feed.want(false); // the session event says it ended
    expect(feed.live).toBe(false);
    stream.end();
    await vi.advanceTimersByTimeAsync(60_000);
    expect(open).toHaveBeenCalledTimes(2);

    feed.stop();
    feed.want(true);
    await vi.advanceTimersByTimeAsync(60_000);
    expect(open).toHaveBeenCalledTimes(2);
  });
});
