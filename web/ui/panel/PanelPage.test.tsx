// The answers window's page and the companion preview, reading recorded sessions through the real client.
import { act, cleanup, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { BASE, SESSION_ID, answer, detailBody, json, line, serviceAt, type Route as ServiceRoute } from "../../core/live/recorded.testutil";
import { CompanionPreviewPage } from "./CompanionPreviewPage";
import { PanelPage } from "./PanelPage";
import { removeFences } from "./fences";
import { eventStream, sse } from "../../core/live/eventStream.testutil";

const future = { v7_startTransition: true, v7_relativeSplatPath: true };

function openPanel(routes: Record<string, ServiceRoute>) {
  const service = serviceAt(routes);
  const view = render(
    <MemoryRouter initialEntries={[`/panel/${SESSION_ID}`]} future={future}>
      <Routes>
        <Route path="/panel/:id" element={<PanelPage />} />
      </Routes>
    </MemoryRouter>,
  );
  return { ...service, ...view };
}

function openCompanion(routes: Record<string, ServiceRoute>) {
  const service = serviceAt(routes);
  render(
    <MemoryRouter initialEntries={[`/session/${SESSION_ID}/mobile`]} future={future}>
      <Routes>
        <Route path="/session/:id/mobile" element={<CompanionPreviewPage />} />
      </Routes>
    </MemoryRouter>,
  );
  return service;
}

let visibility: DocumentVisibilityState = "visible";

beforeEach(() => {
  vi.useFakeTimers({ shouldAdvanceTime: true });
  visibility = "visible";
  Object.defineProperty(document, "visibilityState", { configurable: true, get: () => visibility });
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

const reads = (requests: { method: string; url: string }[]) =>
  requests.filter((r) => r.method === "GET" && new URL(r.url).pathname === BASE).length;

describe("PanelPage", () => {
  it("shows only the head and the waiting text without answers or lines", async () => {
    const { container } = openPanel({ [`GET ${BASE}`]: () => json(200, detailBody()) });
    expect(await screen.findByText("Backend Engineer · Nordlys")).toBeInTheDocument();
    expect(screen.getByText("The next answer appears here.")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: "Close the panel" })).toHaveAttribute("title", "Close the panel");
    expect(screen.queryByRole("button", { name: /Copy/ })).toBeNull();
    expect(container.querySelector(".tv-float-heard")).toBeNull();
  });

  it("shows the answer with the latest time even when listed out of order, and the last line heard", async () => {
    openPanel({
      [`GET ${BASE}`]: () =>
        json(
          200,
          detailBody({
            transcripts: [line("l1", "2025-03-04T09:01:00Z"), line("l2", "2025-03-04T09:02:00Z", { speaker: "user", message: "I used Kafka." })],
            answers: [
              answer("a2", "2025-03-04T09:05:00Z", { question: "Screenshot", answer: "Intro.\n```ts\nconst x = 1;\n```\nOutro." }),
              answer("a1", "2025-03-04T09:01:00Z", { answer: "Older." }),
            ],
          }),
        ),
    });
    expect(await screen.findByText("From your screenshot")).toBeInTheDocument();
    const body = document.querySelector(".tv-float-answer")!;
    expect([...body.children].map((el) => [el.tagName, el.textContent])).toEqual([
      ["P", "Intro."],
      ["PRE", "const x = 1;\n"],
      ["P", "Outro."],
    ]);
    expect(screen.queryByText("Older.")).toBeNull();
    expect(document.querySelector(".tv-float-heard")).toHaveTextContent("You: I used Kafka.");
  });

  it("does not repeat the question: a last line that is the answered question is not shown again", async () => {
    openPanel({
      [`GET ${BASE}`]: () =>
        json(
          200,
          detailBody({
            transcripts: [line("l1", "2025-03-04T09:01:00Z", { message: "Why did you pick Go?" })],
            answers: [answer("a1", "2025-03-04T09:01:30Z", { question: "Why did you pick Go?", answer: "Speed." })],
          }),
        ),
    });
    expect(await screen.findByText("Speed.")).toBeInTheDocument();
    expect(screen.getAllByText(/Why did you pick Go\?/)).toHaveLength(1);
    expect(document.querySelector(".tv-float-heard")).toBeNull();
  });

  it("keeps the last answer under the error of a failed read and clears the error on the next success", async () => {
    let failing = false;
    openPanel({
      [`GET ${BASE}`]: () =>
        failing
          ? json(404, { detail: "This session does not exist." })
          : json(200, detailBody({ answers: [answer("a1", "2025-03-04T09:01:00Z", { answer: "Kept." })] })),
    });
    expect(await screen.findByText("Kept.")).toBeInTheDocument();
    failing = true;
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(screen.getByRole("alert")).toHaveTextContent("This session does not exist.");
    expect(screen.getByText("Kept.")).toBeInTheDocument();
    failing = false;
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("follows the session's event stream in place of reads: the newest answer grows as it is written", async () => {
    const stream = eventStream();
    const { requests } = openPanel({
      [`GET ${BASE}`]: () => json(200, { ...detailBody({ answers: [answer("a1", "2025-03-04T09:01:00Z")] }), cursor: "2.1" }),
      [`GET ${BASE}/events`]: () => stream.response,
    });
    expect(await screen.findByText("Answer a1.")).toBeInTheDocument();
    await waitFor(() => expect(requests.some((r) => r.url.endsWith(`${BASE}/events?cursor=2.1`))).toBe(true));
    const words = (text: string, state: string) =>
      answer("a2", "2025-03-04T09:03:00Z", { question: "Why Nordlys?", answer: text, state, notice: null });
    await act(async () => {
      stream.send(sse("line", line("l3", "2025-03-04T09:02:59Z", { message: "Why Nordlys?" })) + sse("answer", words("I want", "writing")));
    });
    expect(await screen.findByText("I want")).toBeInTheDocument();
    expect(screen.getByText("Writing…")).toBeInTheDocument();
    // The line heard is the question being answered: it shows once, above the answer.
    expect(document.querySelector(".tv-float-question")).toHaveTextContent("Why Nordlys?");
    expect(document.querySelector(".tv-float-heard")).toBeNull();
    await act(async () => {
      stream.send(sse("answer", words("I want to build the payments platform.", "done"), "3.2"));
    });
    expect(await screen.findByText("I want to build the payments platform.")).toBeInTheDocument();
    expect(screen.queryByText("Writing…")).toBeNull();
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(reads(requests)).toBe(1);

    // The stream breaks: the window reads the session again at once, as it did before the stream.
    await act(async () => stream.fail());
    await waitFor(() => expect(reads(requests)).toBe(2));
  });

  it("makes no reads while the document is hidden", async () => {
    const { requests } = openPanel({ [`GET ${BASE}`]: () => json(200, detailBody()) });
    await screen.findByText("The next answer appears here.");
    visibility = "hidden";
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(reads(requests)).toBe(1);
    visibility = "visible";
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(reads(requests)).toBe(2);
  });

  it("stops reading when the page closes", async () => {
    const { requests, unmount } = openPanel({ [`GET ${BASE}`]: () => json(200, detailBody()) });
    await screen.findByText("The next answer appears here.");
    unmount();
    await act(() => vi.advanceTimersByTimeAsync(6000));
    expect(reads(requests)).toBe(1);
  });

  it("closes its own window when close_panel is not available, as in a plain browser", async () => {
    const close = vi.spyOn(window, "close").mockImplementation(() => {});
    openPanel({ [`GET ${BASE}`]: () => json(200, detailBody()) });
    await userEvent.click(await screen.findByRole("button", { name: "Close the panel" }));
    await waitFor(() => expect(close).toHaveBeenCalledOnce());
  });

  it("says which question the answer was written for when the line was taken to mean another", async () => {
    openPanel({
      [`GET ${BASE}`]: () =>
        json(200, detailBody({ answers: [answer("a1", "2025-03-04T09:01:00Z", { question: "what's your notice pier it", answered_as: "What's your notice period?", answer: "One month." })] })),
    });
    expect(await screen.findByText("One month.")).toBeInTheDocument();
    expect(document.querySelector(".tv-float-question > span")).toHaveTextContent("What's your notice period?");
    expect(document.querySelector(".tv-float-question details")).toHaveTextContent("what's your notice pier it");
  });

  it("copies the answer and shows Copied for 1.5 s", async () => {
    const writeText = vi.fn(async (_text: string) => {});
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    openPanel({ [`GET ${BASE}`]: () => json(200, detailBody({ answers: [answer("a1", "2025-03-04T09:01:00Z", { answer: "Use an index." })] })) });
    const copy = await screen.findByRole("button", { name: "Copy answer" });
    await userEvent.click(copy);
    expect(writeText).toHaveBeenCalledWith("Use an index.");
    expect(copy).toHaveTextContent("Copied");
    await act(() => vi.advanceTimersByTimeAsync(1600));
    expect(copy).toHaveTextContent("Copy answer");
  });
});

describe("removeFences", () => {
  it.each([
    ["a lower-case tag", "Do:\n```python\nprint(1)\n```\nok", "Do:\nprint(1)\nok"],
    ["no tag", "```\na\nb\n```", "a\nb"],
    ["a tag with digits stays", "```py3\nprint(1)\n```", "```py3\nprint(1)\n```"],
    ["a tag with capitals stays", "```Python\nprint(1)\n```", "```Python\nprint(1)\n```"],
    ["a fence without line breaks stays", "```x = 1```", "```x = 1```"],
  ])("%s", (_name, text, shown) => expect(removeFences(text)).toBe(shown));
});

describe("CompanionPreviewPage", () => {
  it("shows the iOS look with status, title, the newest suggestion without fences and the logs", async () => {
    let closed = false;
    openCompanion({
      [`GET ${BASE}`]: () =>
        json(
          200,
          detailBody({
            session: closed ? { closed_at: "2025-03-04T09:30:00Z", is_open: false } : {},
            transcripts: [line("l1", "2025-03-04T09:01:00Z", { message: "Why Go?" })],
            answers: [
              answer("a1", "2025-03-04T09:01:00Z"),
              answer("a2", "2025-03-04T09:03:00Z", { question: "Why Go?", answer: "```go\nfmt.Println()\n```" }),
            ],
          }),
        ),
    });
    expect(screen.getByTestId("companion-status")).toHaveTextContent("Syncing...");
    expect(await screen.findByText('Q: "Why Go?"')).toBeInTheDocument();
    expect(screen.getByTestId("companion-status")).toHaveTextContent("SYNCING");
    expect(screen.getByText("fmt.Println()")).toBeInTheDocument();
    expect(screen.getByText("Backend Engineer · Nordlys")).toBeInTheDocument();
    expect(document.querySelector(".tv-ios-log")!.textContent).toMatch(/^\[\d\d:\d\d\] Interviewer: Why Go\?$/);
    expect(screen.getByRole("button", { name: "iOS Companion View" })).toHaveAttribute("aria-pressed", "true");
    closed = true;
    await act(() => vi.advanceTimersByTimeAsync(2000));
    expect(screen.getByTestId("companion-status")).toHaveTextContent("Session ended");
  });

  it("shows the Android look with the newest three lines, typed suggestion cards, and keeps them on a sync error", async () => {
    let failing = false;
    openCompanion({
      [`GET ${BASE}`]: () =>
        failing
          ? json(500, {})
          : json(
              200,
              detailBody({
                transcripts: ["1", "2", "3", "4"].map((n) => line(`l${n}`, `2025-03-04T09:0${n}:00Z`, { message: `Line ${n}` })),
                answers: [
                  answer("a1", "2025-03-04T09:01:00Z", { answer: "I led a team." }),
                  answer("a2", "2025-03-04T09:02:00Z", { answer: "```js\nx()\n```" }),
                ],
              }),
            ),
    });
    await userEvent.click(screen.getByRole("button", { name: "Android Live View" }));
    const conversation = (await screen.findByText("Active Conversation")).closest("section")!;
    await waitFor(() => expect(within(conversation).getAllByRole("article")).toHaveLength(3));
    expect(within(conversation).getAllByRole("article").map((card) => card.querySelector("p")!.textContent)).toEqual([
      "Line 2",
      "Line 3",
      "Line 4",
    ]);
    expect(within(conversation).getAllByRole("article")[0].querySelector("header")!.textContent).toMatch(
      /^Mira Ellwood • \d\d:\d\d:\d\d$/,
    );
    const suggestions = screen.getByText("Copilot Suggestion Cards").closest("section")!;
    expect(within(suggestions).getAllByRole("heading", { level: 3 }).map((h) => h.textContent)).toEqual([
      "Code Suggestion",
      "Behavioral pitch",
    ]);
    await userEvent.click(screen.getByRole("button", { name: "Action Items" }));
    expect(screen.getByRole("button", { name: "Action Items" })).toHaveClass("active");
    failing = true;
    await act(() => vi.advanceTimersByTimeAsync(2000));
    await userEvent.click(screen.getByRole("button", { name: "iOS Companion View" }));
    expect(screen.getByTestId("companion-status")).toHaveTextContent("Sync error");
    expect(document.querySelectorAll(".tv-ios-log")).toHaveLength(4);
  });
});
