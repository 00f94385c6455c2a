// The rules the live screen and the answers window share: the answer split, the clock text, the subtitle,
// the status pill, and the answer card with its copy button.
import { act, cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import type { AnswerRecord, SessionRecord } from "../../core/service/records";
import { AnswerCard } from "./AnswerCard";
import { questionParts, repeatsQuestion, splitAnswer } from "./answerPieces";
import { subtitle, statusPill } from "./derive";
import { formatClock } from "./formatClock";

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe("splitAnswer", () => {
  it.each([
    ["plain text", "Use a mutex.", [["text", "Use a mutex."]]],
    ["text, code, text, dropping the tag", "Try:\n```python\nx = 1\n```\nDone.", [["text", "Try:\n"], ["code", "x = 1\n"], ["text", "\nDone."]]],
    ["two blocks", "```\na\n```mid```js\nb```", [["text", ""], ["code", "a\n"], ["text", "mid"], ["code", "b"], ["text", ""]]],
    ["backticks without a line break stay text", "Run ```ls``` now.", [["text", "Run ```ls``` now."]]],
    ["an opening without a closing stays text", "Code:\n```js\nlet a;\n", [["text", "Code:\n```js\nlet a;\n"]]],
  ])("%s", (_name, answer, pieces) => {
    expect(splitAnswer(answer).map((p) => [p.kind, p.text])).toEqual(pieces);
  });
});

describe("questionParts", () => {
  it.each([
    ["an older service without answered_as", { question: "how do you scale reads" }, { shown: "how do you scale reads" }],
    ["answered_as the same words", { question: "how do you scale reads", answered_as: "How do you scale reads?" }, { shown: "how do you scale reads" }],
    ["answered_as cleaned up", { question: "so um how do you skill reeds", answered_as: "How do you scale reads?" },
      { shown: "How do you scale reads?", heard: "so um how do you skill reeds" }],
    ["answered_as empty", { question: "why us", answered_as: "  " }, { shown: "why us" }],
    ["answered_as not text", { question: "why us", answered_as: 7 }, { shown: "why us" }],
    ["a screenshot", { question: "Screenshot", answered_as: "Two Sum" }, { shown: "From your screenshot" }],
  ])("%s", (_case, answer, parts) => {
    expect(questionParts(answer)).toEqual(parts);
  });

  it("knows a heard line that only repeats the question, heard or meant", () => {
    const cleaned = { question: "so how do you skill reeds", answered_as: "How do you scale reads?" };
    expect(repeatsQuestion("So, how do you skill reeds?", cleaned)).toBe(true);
    expect(repeatsQuestion("how do you scale reads", cleaned)).toBe(true);
    expect(repeatsQuestion("I used Kafka.", cleaned)).toBe(false);
    expect(repeatsQuestion("Why Go?", { question: "Why Go?" })).toBe(true);
  });
});

describe("formatClock", () => {
  it.each([
    [0, "00:00"],
    [75, "01:15"],
    [3599, "59:59"],
    [7260, "121:00"],
  ])("%i → %s", (seconds, shown) => expect(formatClock(seconds)).toBe(shown));
});

describe("subtitle", () => {
  const S = (extra: Partial<SessionRecord>) => ({ title: "Interview", mode: "non-coding", language: "en", ...extra }) as SessionRecord;
  it.each([
    ["role and company", S({ role: "Backend Engineer", company: "Nordlys" }), "Backend Engineer · Nordlys"],
    ["only the company", S({ role: "", company: "Nordlys" }), "Nordlys"],
    ["nothing, not coding, en", S({ role: "", company: "" }), "Interview · EN"],
    ["joined equal to the title", S({ title: "SRE · Fjord", role: "SRE", company: "Fjord", mode: "coding", language: "de" }), "Coding interview · DE"],
    ["no language", S({ role: null, company: null, language: undefined as unknown as string }), "Interview · EN"],
  ])("%s", (_name, session, shown) => expect(subtitle(session)).toBe(shown));
});

describe("statusPill", () => {
  it.each([
    [{ ended: true, listening: true, hearingCall: true }, true, "off", "Ended"],
    [{ ended: false, listening: true, hearingCall: true }, true, "live", "Hearing the call and you"],
    [{ ended: false, listening: true, hearingCall: false }, true, "live", "Hearing your microphone"],
    [{ ended: false, listening: true, hearingCall: false }, false, "live", "Listening"],
    [{ ended: false, listening: false, hearingCall: false }, true, "off", "Not listening"],
  ])("%o in the desktop shell %s → %s %s", (state, desktop, style, text) => {
    expect(statusPill(state, desktop)).toEqual({ style, text });
  });
});

describe("AnswerCard", () => {
  const A = (extra: Partial<AnswerRecord>) =>
    ({ id: "a", question: "How do you scale reads?", answer: "Replicas.", created_at: "2025-03-04T09:00:00Z", ...extra }) as AnswerRecord;

  it("shows a single code block as one preformatted block and no paragraph", () => {
    const { container } = render(<AnswerCard answer={A({ answer: "```go\nfunc main() {}\n```" })} />);
    expect(container.querySelectorAll("pre")).toHaveLength(1);
    expect(container.querySelector("pre")!.textContent).toBe("func main() {}\n");
    expect(container.querySelectorAll(".tv-answer-body p")).toHaveLength(0);
  });

  it("shows text, code and text as a paragraph, a preformatted block and a paragraph", () => {
    const { container } = render(<AnswerCard answer={A({ answer: "  First.\n```\ncode\n```\n  Then.  " })} />);
    const blocks = [...container.querySelector(".tv-answer-body")!.children].map((el) => [el.tagName, el.textContent]);
    expect(blocks).toEqual([["P", "First."], ["PRE", "code\n"], ["P", "Then."]]);
  });

  it("marks the latest answer and names screenshot answers by their source", () => {
    const { container } = render(<AnswerCard answer={A({ question: "Screenshot" })} latest />);
    expect(container.querySelector("article")).toHaveClass("tv-answer", "latest");
    expect(screen.getByText("Latest")).toBeInTheDocument();
    expect(screen.getByText("From your screenshot")).toBeInTheDocument();
    expect(screen.queryByText("Screenshot")).toBeNull();
  });

  it("marks an answer being written, and says why one stopped or who wrote it instead", () => {
    const { container, rerender } = render(<AnswerCard answer={A({ answer: "I led", state: "writing" })} latest />);
    const card = container.querySelector("article")!;
    expect(card).toHaveClass("writing");
    expect(card).toHaveAttribute("aria-busy", "true");
    expect(screen.getByText("Writing…")).toBeInTheDocument();
    expect(screen.queryByRole("note")).toBeNull();

    rerender(<AnswerCard answer={A({ answer: "I led", state: "failed", notice: "The answer model stopped in the middle of this answer." })} latest />);
    expect(card).toHaveClass("stopped");
    expect(card).not.toHaveAttribute("aria-busy");
    expect(screen.queryByText("Writing…")).toBeNull();
    expect(screen.getByRole("note")).toHaveTextContent("The answer model stopped in the middle of this answer.");
    expect(screen.getByText("I led")).toBeInTheDocument();

    rerender(<AnswerCard answer={A({ answer: "Replicas.", state: "done", notice: null })} />);
    expect(card.className).toBe("tv-answer");
    expect(screen.queryByRole("note")).toBeNull();
  });

  it("shows the question the answer was written for, with what was heard behind a disclosure", async () => {
    const { container } = render(<AnswerCard answer={A({ question: "so how do you skill reeds", answered_as: "How do you scale reads?" })} />);
    expect(container.querySelector(".tv-answer-question-text > span")).toHaveTextContent("How do you scale reads?");
    const heard = container.querySelector("details")!;
    expect(heard.open).toBe(false);
    await userEvent.click(screen.getByText("What was heard"));
    expect(heard.open).toBe(true);
    expect(heard).toHaveTextContent("so how do you skill reeds");
  });

  it("copies the answer and says Copied for 1.5 s; a refused write changes nothing", async () => {
    const writeText = vi.fn(async (_text: string) => {});
    vi.stubGlobal("navigator", { ...navigator, clipboard: { writeText } });
    vi.useFakeTimers({ shouldAdvanceTime: true });
    render(<AnswerCard answer={A({ answer: "Replicas.\n```\nSELECT 1;\n```" })} />);
    const button = screen.getByRole("button", { name: "Copy" });
    expect(button).toHaveAttribute("title", "Copy the answer");
    await userEvent.click(button);
    expect(writeText).toHaveBeenCalledWith("Replicas.\n```\nSELECT 1;\n```");
    expect(button).toHaveTextContent("Copied");
    await act(() => vi.advanceTimersByTimeAsync(1400));
    expect(button).toHaveTextContent("Copied");
    await act(() => vi.advanceTimersByTimeAsync(200));
    expect(button).toHaveTextContent("Copy");

    writeText.mockRejectedValueOnce(new DOMException("Denied", "NotAllowedError"));
    await userEvent.click(button);
    expect(button).toHaveTextContent("Copy");
  });
});
