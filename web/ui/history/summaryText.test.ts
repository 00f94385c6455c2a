import { describe, expect, it } from "vitest";
import type { AnswerRecord, SessionRecord, TranscriptLine } from "../../core/service/records";
import { answeredQuestions, markdownFileName, sessionMarkdown, summarySections } from "./summaryText";

const SUMMARY = `Interview: Platform role (Engineer at Acme)

What was asked:
- Why Go?
- Tell me about a failure.

What was answered:
- 1 answer to a question.
- Why Go?: I picked Go for its speed.

What to work on next:
- Prepare an answer for: Tell me about a failure.`;

describe("summarySections", () => {
  it("cuts the service's summary into its titled parts", () => {
    expect(summarySections(SUMMARY)).toEqual([
      { paragraphs: ["Interview: Platform role (Engineer at Acme)"], items: [] },
      { heading: "What was asked", paragraphs: [], items: ["Why Go?", "Tell me about a failure."] },
      { heading: "What was answered", paragraphs: [], items: ["1 answer to a question.", "Why Go?: I picked Go for its speed."] },
      { heading: "What to work on next", paragraphs: [], items: ["Prepare an answer for: Tell me about a failure."] },
    ]);
  });

  it.each([
    ["free text from a chat endpoint", "Went well.\nAsk about salary next time.", [{ paragraphs: ["Went well.", "Ask about salary next time."], items: [] }]],
    ["a sentence ending in a colon without a list", "Notes:\nNone.", [{ paragraphs: ["Notes:", "None."], items: [] }]],
    ["nothing", "  \n ", []],
  ])("keeps %s as paragraphs", (_case, text, sections) => {
    expect(summarySections(text)).toEqual(sections);
  });
});

describe("sessionMarkdown", () => {
  const session = {
    id: "s1",
    title: "Platform role",
    company: "Acme",
    role: "Engineer",
    mode: "non-coding",
    language: "de",
    created_at: "2026-03-05T10:00:00Z",
    summary_notes: SUMMARY,
  } as SessionRecord;
  const answers = [
    { id: "a2", question: "Screenshot", answer: "```py\nprint(1)\n```", created_at: "2026-03-05T10:09:00Z" },
    { id: "a1", question: "so why go", answered_as: "Why Go?", answer: " I picked Go for its speed. ", created_at: "2026-03-05T10:05:00Z" },
  ] as AnswerRecord[];
  const lines = [
    { id: "t2", speaker: "user", message: "Because it is fast.", is_question: false, created_at: "2026-03-05T10:06:00Z" },
    { id: "t1", speaker: "interviewer", message: "so why go", is_question: true, created_at: "2026-03-05T10:04:00Z" },
  ] as TranscriptLine[];

  it("writes the details, the summary's parts, the answers in order and the conversation", () => {
    const markdown = sessionMarkdown(session, answers, lines);
    const day = new Intl.DateTimeFormat(undefined, { day: "numeric", month: "short", year: "numeric" }).format(new Date("2026-03-05T10:00:00Z"));
    expect(markdown).toContain(`# Platform role\n\n${day} · Behavioural · Deutsch · Engineer · Acme\n`);
    expect(markdown).toContain("### What was asked\n\n- Why Go?\n- Tell me about a failure.\n");
    const pairs = markdown.slice(markdown.indexOf("## Questions and answers"));
    expect(pairs.indexOf("### Why Go?\n\n_Heard: so why go_\n\nI picked Go for its speed.")).toBeGreaterThan(0);
    expect(pairs.indexOf("### From your screenshot")).toBeGreaterThan(pairs.indexOf("### Why Go?"));
    expect(markdown).toContain("```py\nprint(1)\n```");
    expect(markdown.endsWith("## Conversation\n\n- **Interviewer:** so why go\n- **You:** Because it is fast.\n")).toBe(true);
  });

  it("leaves out what an interview without summary, answers or lines does not have", () => {
    const bare = { id: "s2", title: "Quick", created_at: "x" } as SessionRecord;
    expect(sessionMarkdown(bare, [], [])).toBe("# Quick\n\nBehavioural\n");
    expect(answeredQuestions(answers).map((pair) => pair.id)).toEqual(["a1", "a2"]);
  });
});

describe("markdownFileName", () => {
  it.each([
    ["Senior Engineer · Acme GmbH", "senior-engineer-acme-gmbh.md"],
    ["../../etc/passwd", "etc-passwd.md"],
    ["···", "interview.md"],
    ["Entretien à Paris", "entretien-a-paris.md"],
  ])("%j → %j", (title, name) => {
    expect(markdownFileName(title)).toBe(name);
  });
});
