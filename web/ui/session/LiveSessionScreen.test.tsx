// The live screen in a plain browser, over the real engine and service client with recorded answers.
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { LiveSessionDeps, Listening } from "../../core/live/LiveSession";
import {
  BASE,
  SESSION_ID,
  answer,
  detailBody,
  json,
  line,
  serviceAt,
  type Route as ServiceRoute,
} from "../../core/live/recorded.testutil";
import { LiveSessionScreen } from "./LiveSessionScreen";

// A hundred lines drawn and read again take several seconds on a loaded 2-core machine.
vi.setConfig({ testTimeout: 30_000 });

/** Opens the toolbar's menu of switches. */
async function openOptions() {
  await userEvent.click(screen.getByRole("button", { name: /^Options/ }));
}

function Where() {
  return <span data-testid="where">{useLocation().pathname}</span>;
}

function open(routes: Record<string, ServiceRoute>, engineDeps: Partial<LiveSessionDeps> = {}) {
  const service = serviceAt(routes);
  render(
    <MemoryRouter initialEntries={[`/session/${SESSION_ID}`]} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <Routes>
        <Route path="/session/:id" element={<LiveSessionScreen engineDeps={engineDeps} />} />
        <Route path="*" element={<Where />} />
      </Routes>
    </MemoryRouter>,
  );
  return service;
}

const loaded = () => screen.findByRole("heading", { name: "Conversation" });

// The recorded session started at 09:00; the screen's clock runs from ten minutes later.
beforeEach(() => {
  vi.useFakeTimers({ now: Date.parse("2025-03-04T09:10:00Z"), toFake: ["Date"], shouldAdvanceTime: true });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("loading", () => {
  it("shows the opening text, then the read's failure while nothing has loaded", async () => {
    open({ [`GET ${BASE}`]: () => json(500, { detail: "The database is locked." }) });
    expect(screen.getByText("Opening your interview…")).toBeInTheDocument();
    expect(await screen.findByText("The database is locked.")).toBeInTheDocument();
  });

  it("leaves for /dashboard when the session does not exist", async () => {
    open({});
    expect(await screen.findByTestId("where")).toHaveTextContent("/dashboard");
  });
});

describe("conversation", () => {
  const asked = "How would you shard this table?";

  it("offers Answer this only under unanswered interviewer lines, matching the answer's question exactly", async () => {
    open({
      [`GET ${BASE}`]: () =>
        json(
          200,
          detailBody({
            transcripts: [
              line("l1", "2025-03-04T09:01:00Z", { message: asked }),
              line("l2", "2025-03-04T09:02:00Z", { message: `${asked} ` }),
              line("l3", "2025-03-04T09:03:00Z", { message: "By customer id.", speaker: "user", is_question: false }),
            ],
            answers: [answer("a1", "2025-03-04T09:01:05Z", { question: asked })],
          }),
        ),
    });
    await loaded();
    const lines = screen.getAllByRole("listitem");
    expect(lines).toHaveLength(3);
    expect(within(lines[0]).queryByRole("button", { name: "Answer this" })).toBeNull();
    expect(within(lines[1]).getByRole("button", { name: "Answer this" })).toBeEnabled();
    expect(within(lines[2]).queryByRole("button")).toBeNull();
    expect(lines[2]).toHaveClass("you");
    expect(lines[0]).toHaveClass("question");
    expect(within(lines[0]).getByText("IN")).toHaveAttribute("aria-hidden", "true");
    expect(within(lines[2]).getByText("ME")).toBeInTheDocument();
    expect(screen.getByText("2 questions")).toBeInTheDocument();
  });

  it("shows Answering… on the line while its request runs, then the new answer as latest", async () => {
    let release!: () => void;
    const pending = new Promise<void>((resolve) => (release = resolve));
    open({
      [`GET ${BASE}`]: () => json(200, detailBody({ transcripts: [line("l1", "2025-03-04T09:01:00Z", { message: asked })] })),
      [`POST ${BASE}/answer`]: async () => {
        await pending;
        return json(201, { answer: answer("a1", "2025-03-04T09:01:09Z", { question: asked, answer: "Hash the tenant id." }) });
      },
    });
    await loaded();
    await userEvent.click(screen.getByRole("button", { name: "Answer this" }));
    expect(screen.getByRole("button", { name: "Answering…" })).toBeDisabled();
    release();
    expect(await screen.findByText("Hash the tenant id.")).toBeInTheDocument();
    expect(screen.getByText("Latest")).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: /^Answer(ing…| this)$/ })).toBeNull();
  });

  it("sends a typed question from the composer and keeps Answer disabled for blank text", async () => {
    const { requests } = open({
      [`GET ${BASE}`]: () => json(200, detailBody()),
      [`POST ${BASE}/transcript`]: (_r, body) =>
        json(201, { transcript: line("l5", "2025-03-04T09:05:00Z", { message: body.text }) }),
    });
    await loaded();
    expect(screen.getByText(/when the interview begins,/)).toBeInTheDocument();
    const field = screen.getByRole("textbox", { name: "Type a question" });
    expect(field).toHaveAttribute("placeholder", "Type a question and Torvel answers it");
    const send = screen.getByRole("button", { name: "Answer" });
    await userEvent.type(field, "   ");
    expect(send).toBeDisabled();
    await userEvent.type(field, "What is CAP?{Enter}");
    expect(field).toHaveValue("");
    expect(await screen.findByText("What is CAP?")).toBeInTheDocument();
    expect(requests.filter((r) => r.method === "POST")).toHaveLength(1);
  });
});

describe("long interviews", () => {
  const at = (seconds: number) => new Date(Date.parse("2025-03-04T09:00:00Z") + seconds * 1000).toISOString();

  it("shows every line and answer in order, and a later read still changes lines far up the conversation", async () => {
    const lines = Array.from({ length: 100 }, (_, i) => line(`l${i}`, at(i), { message: `Question ${i}?` }));
    const earlier = Array.from({ length: 45 }, (_, i) => answer(`a${i}`, at(200 + i), { question: `Asked before ${i}?`, answer: `Answer ${i}.` }));
    let reads = 0;
    let release!: () => void;
    const pending = new Promise<void>((resolve) => (release = resolve));
    open({
      [`GET ${BASE}`]: () =>
        json(
          200,
          reads++ === 0
            ? detailBody({ transcripts: lines, answers: earlier })
            : // What is new since: line 3 is no longer taken for a question, and line 1 has been answered.
              detailBody({
                transcripts: [{ ...lines[3], is_question: false }],
                answers: [answer("a-new", at(400), { question: "Question 1?", answer: "Newest." })],
              }),
        ),
      [`POST ${BASE}/answer`]: async () => {
        await pending;
        return json(500, { detail: "No answer today." });
      },
    });
    await loaded();
    const conversation = within(screen.getByRole("region", { name: "Conversation" }));
    const items = () => conversation.getAllByRole("listitem");
    expect(items().map((item) => item.querySelector("p")?.textContent)).toEqual(lines.map((l) => l.message));
    expect(conversation.getAllByRole("button", { name: "Answer this" })).toHaveLength(100);

    await waitFor(() => expect(conversation.getAllByRole("button", { name: "Answer this" })).toHaveLength(99), { timeout: 5000 });
    expect(within(items()[1]).queryByRole("button", { name: "Answer this" })).toBeNull();
    expect(within(items()[3]).queryByText("Question")).toBeNull();
    expect(within(items()[2]).getByText("Question")).toBeInTheDocument();
    expect(screen.getByText("99 questions")).toBeInTheDocument();
    const cards = screen.getAllByRole("article");
    expect(cards.map((card) => card.querySelector(".tv-answer-body")?.textContent)).toEqual([
      "Newest.",
      ...earlier.map((a) => a.answer).reverse(),
    ]);

    await userEvent.click(within(items()[0]).getByRole("button", { name: "Answer this" }));
    expect(within(items()[0]).getByRole("button", { name: "Answering…" })).toBeDisabled();
    release();
    expect(await within(items()[0]).findByRole("button", { name: "Answer this" })).toBeEnabled();
  });
});

describe("answers", () => {
  it.each([
    [true, "Answers appear here as soon as the interviewer asks a question."],
    [false, "Auto-Answer is off. Press Answer this on a question, or type one."],
  ])("with auto-answer %s and no answers shows its hint", async (autoAnswer, hint) => {
    open({ [`GET ${BASE}`]: () => json(200, detailBody({ session: { auto_answer: autoAnswer } })) });
    await loaded();
    expect(screen.getByText(hint)).toBeInTheDocument();
    await openOptions();
    expect(screen.getByRole("switch", { name: "Auto-Answer" })).toHaveProperty("checked", autoAnswer);
  });

  it("shows the newest answer as latest and the others under Earlier answers", async () => {
    open({
      [`GET ${BASE}`]: () =>
        json(
          200,
          detailBody({
            answers: [
              answer("old", "2025-03-04T09:01:00Z", { answer: "Old answer." }),
              answer("new", "2025-03-04T09:04:00Z", { answer: "New answer." }),
            ],
          }),
        ),
    });
    await loaded();
    const cards = screen.getAllByRole("article");
    expect(cards.map((card) => card.classList.contains("latest"))).toEqual([true, false]);
    expect(cards[0]).toHaveTextContent("New answer.");
    expect(screen.getByText("Earlier answers")).toBeInTheDocument();
    expect(screen.getByRole("tab", { name: /Answers/ })).toHaveTextContent("Answers 2");
  });
});

describe("controls", () => {
  it("offers 60 min to an expired, unclosed session the service can extend, and never to a closed one", async () => {
    vi.setSystemTime(Date.parse("2025-03-04T09:58:00Z"));
    let closed = false;
    const { requests } = open({
      [`GET ${BASE}`]: () =>
        json(
          200,
          detailBody({
            session: closed
              ? { closed_at: "2025-03-04T09:30:00Z", is_open: false, can_extend: true }
              : { is_open: false, can_extend: true },
          }),
        ),
      [`POST ${BASE}/extend`]: () => json(409, { detail: "The session can be extended in its last 10 minutes." }),
    });
    await loaded();
    expect(screen.getByTestId("status-pill")).toHaveTextContent("Ended");
    await userEvent.click(screen.getByRole("button", { name: "60 min" }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The session can be extended in its last 10 minutes.");
    expect(JSON.parse(requests.find((r) => r.method === "POST")!.body as string)).toEqual({ client: "web" });
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("alert")).toBeNull();
    closed = true;
    await waitFor(() => expect(screen.queryByRole("button", { name: "60 min" })).toBeNull(), { timeout: 3000 });
  });

  it("keeps the listening button enabled when ended while listening, and disables it once stopped", async () => {
    const calls: string[] = [];
    const listening: Listening = { start: async () => void calls.push("start"), stop: () => void calls.push("stop") };
    let ended = false;
    open(
      { [`GET ${BASE}`]: () => json(200, detailBody({ session: ended ? { is_open: false } : {} })) },
      { listening },
    );
    await loaded();
    await userEvent.click(screen.getByRole("button", { name: "Start listening" }));
    expect(screen.getByTestId("status-pill")).toHaveTextContent("Listening");
    ended = true;
    await waitFor(() => expect(screen.getByTestId("status-pill")).toHaveTextContent("Ended"), { timeout: 3000 });
    const stop = screen.getByRole("button", { name: "Stop listening" });
    expect(stop).toBeEnabled();
    await openOptions();
    expect(screen.getByRole("switch", { name: "Auto-Answer" })).toBeDisabled();
    expect(screen.getByRole("textbox", { name: "Type a question" })).toBeDisabled();
    await userEvent.click(stop);
    expect(screen.getByRole("button", { name: "Start listening" })).toBeDisabled();
    expect(calls).toEqual(["start", "stop"]);
  });

  it("asks before ending in a dialog with Keep going focused, Escape keeps going, and ends on the summary page", async () => {
    const { requests } = open({
      [`GET ${BASE}`]: () => json(200, detailBody()),
      [`POST ${BASE}/close`]: () => json(200, { session: { ...detailBody().session, closed_at: "2025-03-04T09:20:00Z", summary: "Fine." } }),
    });
    await loaded();
    const end = screen.getByRole("button", { name: "End" });
    expect(end).toHaveAttribute("title", "End the interview and write a summary");
    await userEvent.click(end);
    const dialog = screen.getByRole("alertdialog", { name: "End the interview?" });
    expect(within(dialog).getByRole("button", { name: "Keep going" })).toHaveFocus();
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(end).toHaveFocus();
    await userEvent.click(end);
    await userEvent.click(within(screen.getByRole("alertdialog")).getByRole("button", { name: "Keep going" }));
    expect(screen.queryByRole("alertdialog")).toBeNull();
    await userEvent.click(end);
    await userEvent.click(screen.getByRole("button", { name: "End and summarise" }));
    expect(await screen.findByTestId("where")).toHaveTextContent(`/history/${SESSION_ID}`);
    expect(requests.some((r) => r.method === "POST" && r.url.endsWith("/close"))).toBe(true);
  });

  it("offers the microphone role in a browser and no desktop-only controls", async () => {
    open({ [`GET ${BASE}`]: () => json(200, detailBody()) });
    await loaded();
    await openOptions();
    const role = screen.getByRole("combobox", { name: "This microphone hears" });
    // The browser's own recognition does the hearing, and the user is told so.
    expect(screen.getByRole("group", { name: "Interview options" })).toHaveTextContent(
      "the browser's own speech recognition does the hearing; it may send the sound to the browser's maker",
    );
    await userEvent.selectOptions(role, "me");
    expect(role).toHaveValue("user");
    expect(screen.queryByRole("switch", { name: "Hidden from screen share" })).toBeNull();
    expect(screen.queryByRole("button", { name: "Floating panel" })).toBeNull();
  });

  it("switches tabs by the workspace's data-tab and shows the clock against the limit", async () => {
    vi.setSystemTime(Date.parse("2025-03-04T09:51:15Z"));
    open({ [`GET ${BASE}`]: () => json(200, detailBody({ session: { can_extend: true } })) });
    await loaded();
    const clock = screen.getByTestId("clock");
    expect(clock).toHaveTextContent("51:15 / 60:00");
    expect(clock).toHaveAttribute("title", "08:45 left of this interview's 60 minutes");
    expect(screen.getByRole("progressbar", { name: "Time used" })).toHaveAttribute("aria-valuenow", "85");
    expect(screen.getByRole("button", { name: "60 min" })).toBeInTheDocument();
    const work = document.querySelector(".tv-live-work")!;
    expect(work).toHaveAttribute("data-tab", "answers");
    await act(async () => screen.getByRole("tab", { name: /Conversation/ }).click());
    expect(work).toHaveAttribute("data-tab", "conversation");
    expect(screen.getByRole("tab", { name: /Conversation/ })).toHaveAttribute("aria-selected", "true");
  });

  it("moves the clock every second, and offers 60 min once ten minutes are left", async () => {
    vi.setSystemTime(Date.parse("2025-03-04T09:49:58Z"));
    open({ [`GET ${BASE}`]: () => json(200, detailBody({ session: { can_extend: true } })) });
    await loaded();
    const clock = screen.getByTestId("clock");
    expect(clock).toHaveTextContent("49:58 / 60:00");
    expect(screen.getByText("49:58 / 60:00", { selector: ".tv-live-clock-pill" })).toBeInTheDocument();
    expect(screen.queryByRole("button", { name: "60 min" })).toBeNull();
    await waitFor(() => expect(clock).toHaveTextContent("50:01 / 60:00"), { timeout: 5000 });
    expect(clock).toHaveAttribute("title", "09:59 left of this interview's 60 minutes");
    expect(screen.getByText("50:01 / 60:00", { selector: ".tv-live-clock-pill" })).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "60 min" })).toBeInTheDocument();
  });

  it("points a narrow window's Answers tab to the question box, and the hint opens Conversation focused on it", async () => {
    open({ [`GET ${BASE}`]: () => json(200, detailBody()) });
    await loaded();
    const work = document.querySelector(".tv-live-work")!;
    expect(work).toHaveAttribute("data-tab", "answers");
    expect(screen.getByRole("button", { name: "Type a question" })).toHaveAttribute("title", "The question box is on the Conversation tab");
    await userEvent.click(screen.getByRole("button", { name: "Type a question" }));
    expect(work).toHaveAttribute("data-tab", "conversation");
    expect(screen.getByRole("textbox", { name: "Type a question" })).toHaveFocus();
    // On the Conversation tab the box itself is in view: no hint.
    expect(screen.queryByRole("button", { name: "Type a question" })).toBeNull();
  });
});
