import { describe, expect, it } from "vitest";
import { EventStreamParser, readEventStream, type StreamEvent } from "./eventStream";
import { eventStream } from "./eventStream.testutil";

describe("EventStreamParser", () => {
  const cases: Array<{ name: string; text: string; events: StreamEvent[]; comments?: number }> = [
    {
      name: "named events with ids, one without",
      text: 'event: line\ndata: {"id":1}\n\nevent: answer\ndata: {"id":2}\nid: 3.4\n\n',
      events: [
        { event: "line", data: '{"id":1}' },
        { event: "answer", data: '{"id":2}', id: "3.4" },
      ],
    },
    {
      name: "CRLF, comments and a data line without its space",
      text: ": stream open\r\n\r\nevent: session\r\ndata:{}\r\n\r\n: keep-alive\r\n\r\n",
      events: [{ event: "session", data: "{}" }],
      comments: 2,
    },
    { name: "several data lines join with line breaks", text: "data: a\ndata: b\n\n", events: [{ event: "message", data: "a\nb" }] },
    { name: "an event without its blank line is held back", text: "event: line\ndata: {}\n", events: [] },
  ];
  for (const k of cases) {
    it(`reads ${k.name}, however the text is cut`, () => {
      for (const size of [1, 2, 7, 1000]) {
        const parser = new EventStreamParser();
        const events: StreamEvent[] = [];
        for (let at = 0; at < k.text.length; at += size) events.push(...parser.feed(k.text.slice(at, at + size)));
        expect(events).toEqual(k.events);
        expect(parser.comments).toBe(k.comments ?? 0);
      }
    });
  }
});

describe("readEventStream", () => {
  it("hands over each piece's events together, counts heartbeats as life, and ends with the body", async () => {
    const stream = eventStream();
    const batches: string[][] = [];
    let alive = 0;
    const done = readEventStream(
      stream.response.body!,
      (events) => batches.push(events.map((e) => e.data)),
      () => (alive += 1),
      new AbortController().signal,
    );
    stream.send("data: 1\n\ndata: 2\n\n");
    stream.send(": keep-alive\n\n");
    stream.send("data: 3\n");
    stream.send("\n");
    stream.end();
    await done;
    expect(batches).toEqual([["1", "2"], ["3"]]);
    expect(alive).toBe(4);
  });

  it("rejects when aborted while waiting, and when the connection breaks", async () => {
    const controller = new AbortController();
    const waiting = readEventStream(eventStream().response.body!, () => {}, () => {}, controller.signal);
    controller.abort();
    await expect(waiting).rejects.toThrow();

    const broken = eventStream();
    const reading = readEventStream(broken.response.body!, () => {}, () => {}, new AbortController().signal);
    broken.fail();
    await expect(reading).rejects.toThrow();
  });
});
