// Benchmark page: the live screen over the real engine, fed a session of 2000 transcript lines and 300
// answers. `window.runBench(runs)` times one poll at a time, from the response in hand to the redrawn and
// laid-out screen, for a poll that brings nothing new and for one that brings a new line and answer.

import { flushSync } from "react-dom";
import { createRoot } from "react-dom/client";
import { MemoryRouter } from "react-router-dom";
import { LiveSession, noListening } from "../../web/core/live/LiveSession";
import { mergeSessionDetail } from "../../web/core/live/merge";
import { normaliseSession } from "../../web/core/service/routes";
import type { SessionDetail } from "../../web/core/service/records";
import { LiveSessionView } from "../../web/ui/session/LiveSessionScreen";
import "../../web/ui/theme/tokens.css";
import "../../web/ui/theme/blocks.css";

const LINES = 2000;
const ANSWERS = 300;
const start = Date.now() - 30 * 60_000;
const at = (index: number) => new Date(start + index * 800).toISOString();

function lineRecord(i: number) {
  const interviewer = i % 2 === 0;
  return {
    id: `line-${i}`,
    speaker: interviewer ? "interviewer" : "user",
    message: interviewer ? `Question ${i}: how would you approach problem number ${i} at scale?` : `I would start by measuring ${i}.`,
    is_question: interviewer,
    created_at: at(i),
  };
}

function answerRecord(k: number) {
  const line = k * 6; // every third interviewer line has an answer
  const code = k % 3 === 0 ? "\n```ts\nexport function solve(n: number) {\n  return n * 2;\n}\n```\nThat keeps it linear." : "";
  return {
    id: `answer-${k}`,
    question: `Question ${line}: how would you approach problem number ${line} at scale?`,
    answer: `Start from the requirements, measure the current load, and change one thing at a time.${code}`,
    transcript_id: `line-${line}`,
    created_at: at(line + 1),
  };
}

/** The service's JSON text of a session read, as the page receives it before shaping. */
function responseText(lines: number, answers: number): string {
  return JSON.stringify({
    session: {
      id: "bench",
      title: "Staff Engineer · Kestrel",
      mode: "coding",
      language: "en",
      company: "Kestrel",
      role: "Staff Engineer",
      auto_answer: true,
      max_minutes: 60,
      created_at: new Date(start).toISOString(),
      closed_at: null,
      is_open: true,
      can_extend: false,
      summary: null,
    },
    transcripts: Array.from({ length: lines }, (_, i) => lineRecord(i)),
    answers: Array.from({ length: answers }, (_, k) => answerRecord(k)),
  });
}

/** What serviceRequest hands the engine: the parsed body with the session shaped by the route table. */
function shaped(text: string): SessionDetail {
  const body = JSON.parse(text);
  return { ...body, session: normaliseSession(body.session) } as SessionDetail;
}

let next: SessionDetail = shaped(responseText(LINES, ANSWERS));
const engine = new LiveSession("bench", {
  request: (async () => next) as never,
  desktop: false,
  listening: noListening,
  navigate: () => {},
});

function View() {
  return <LiveSessionView engine={engine} state={engine.getState()} />;
}

const root = createRoot(document.getElementById("root")!);
// Each state change is drawn at once, so a poll's time includes its whole redraw.
let renderMs = 0;
function draw() {
  const r0 = performance.now();
  flushSync(() => root.render(
    <MemoryRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <View />
    </MemoryRouter>,
  ));
  renderMs += performance.now() - r0;
}
engine.subscribe(draw);

/** React has committed synchronously; this makes the browser compute styles and lay the page out. */
async function settled(): Promise<void> {
  void document.body.offsetHeight;
}

const median = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const p95 = (values: number[]) => [...values].sort((a, b) => a - b)[Math.floor(values.length * 0.95)];

async function timePoll(response: () => SessionDetail, runs: number) {
  const total: number[] = [];
  const merge: number[] = [];
  const render: number[] = [];
  const layout: number[] = [];
  for (let run = 0; run < runs; run++) {
    const incoming = response();
    const held = engine.getState();
    const m0 = performance.now();
    mergeSessionDetail(held, incoming);
    merge.push(performance.now() - m0);

    next = incoming;
    renderMs = 0;
    const t0 = performance.now();
    await engine.poll();
    const l0 = performance.now();
    await settled();
    const t1 = performance.now();
    total.push(t1 - t0);
    render.push(renderMs);
    layout.push(t1 - l0);
  }
  return { merge: median(merge), render: median(render), layout: median(layout), total: median(total), totalP95: p95(total) };
}

declare global {
  interface Window {
    runBench(runs: number): Promise<unknown>;
  }
}

window.runBench = async (runs: number) => {
  const t0 = performance.now();
  await engine.poll();
  await settled();
  const firstDraw = performance.now() - t0;
  const lines = () => document.querySelectorAll(".tv-live-line").length;
  if (lines() !== LINES) throw new Error(`expected ${LINES} lines on screen, found ${lines()}`);

  // A steady poll: the same session read again, as fresh objects.
  const sameText = responseText(LINES, ANSWERS);
  const unchanged = await timePoll(() => shaped(sameText), runs);

  // A poll that brings one new line and, for every other one, a new answer.
  let extra = 0;
  const growing = await timePoll(() => {
    extra += 1;
    const body = JSON.parse(sameText);
    for (let i = 0; i < extra; i++) {
      body.transcripts.push(lineRecord(LINES + i * 2));
      if (i % 2 === 0) body.answers.push({ ...answerRecord(0), id: `answer-new-${i}`, created_at: at(LINES + i * 2 + 1) });
    }
    return { ...body, session: normaliseSession(body.session) } as SessionDetail;
  }, runs);
  if (lines() !== LINES + extra) throw new Error(`expected ${LINES + extra} lines after the growing polls, found ${lines()}`);

  return { firstDraw, unchanged, growing, answersShown: document.querySelectorAll("article.tv-answer").length };
};
