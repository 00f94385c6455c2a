// The dashboard in a plain browser: the form's rules and what it sends, the lists beside it, the head.
import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, json, text } from "../../core/service/recordedFetch.testutil";
import { dashboardService, openDashboard, sent, session } from "./dashboardService.testutil";
import { InterviewLanguages, languageName } from "./languages";
import { sessionTitle } from "./sessions";

const CREATE = "/api/v1/torvel/console/sessions";

// Typing through jsdom is slow on a shared machine.
vi.setConfig({ testTimeout: 30_000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.unstubAllGlobals();
});

/** Fills the form, presses Start, and answers yes when asked to start without a CV. */
async function startWith(fill: (user: ReturnType<typeof userEvent.setup>) => Promise<void> = async () => {}) {
  const user = userEvent.setup({ delay: null });
  await fill(user);
  await user.click(screen.getByRole("button", { name: "Start interview" }));
  const ask = screen.queryByRole("alertdialog", { name: "Start without a CV?" });
  if (ask) await user.click(within(ask).getByRole("button", { name: "Start without a CV" }));
}

function body(requests: ReturnType<typeof dashboardService>["requests"]) {
  const [create] = sent(requests, "POST", CREATE);
  return JSON.parse(create.body as string);
}

describe("InterviewLanguages", () => {
  it("holds the 44 languages with unique codes, English first, and names unknown codes in capitals", () => {
    expect(InterviewLanguages).toHaveLength(44);
    expect(new Set(InterviewLanguages.map((language) => language.code)).size).toBe(44);
    expect(InterviewLanguages[0]).toEqual({ code: "en", name: "English" });
    expect(InterviewLanguages.at(-1)).toEqual({ code: "sw", name: "Kiswahili" });
    expect(languageName("de")).toBe("Deutsch");
    expect(languageName("xx")).toBe("XX");
    expect(languageName(undefined)).toBe("");
  });
});

describe("the session title", () => {
  it.each([
    ["", "", "", "Interview"],
    ["", "Engineer", "Acme", "Engineer · Acme"],
    ["", "", "Acme", "Acme"],
    ["", "Engineer", "   ", "Engineer"],
    ["   ", "  ", "  ", "Interview"],
    ["  Round two ", "Engineer", "Acme", "Round two"],
  ])("name %j, role %j, company %j give %j", (name, role, company, title) => {
    expect(sessionTitle(name, role, company)).toBe(title);
  });
});

describe("NewInterviewForm", () => {
  it("starts an interview from an empty form with the defaults and the main CV, and lands in it", async () => {
    const { requests } = dashboardService({
      cvs: [
        { id: "cv-a", title: "Old CV" },
        { id: "cv-b", title: "Current CV", is_primary: true, ats_score: 87 },
      ],
    });
    openDashboard();
    const cv = await screen.findByLabelText("CV");
    await waitFor(() => expect(cv).toHaveValue("cv-b"));
    expect(within(cv).getAllByRole("option").map((option) => option.textContent)).toEqual([
      "Old CV",
      "Current CV (main) · ATS 87",
    ]);
    // No hidden switch outside the desktop shell.
    expect(screen.queryByRole("switch", { name: /Hidden from screen share/ })).toBeNull();
    expect(screen.getByRole("switch", { name: /Auto-Answer/ })).toBeChecked();

    await startWith();
    expect(await screen.findByTestId("landed")).toHaveTextContent("/session/new-1");
    expect(body(requests)).toEqual({
      title: "Interview",
      mode: "non-coding",
      language: "en",
      client: "web",
      cv_id: "cv-b",
      auto_answer: true,
    });
  });

  it("sends trimmed fields, the derived title, the chosen mode and language, and a false Auto-Answer", async () => {
    const { requests } = dashboardService();
    openDashboard();
    await startWith(async (user) => {
      await user.type(await screen.findByLabelText("Company"), "  Acme ");
      await user.type(screen.getByLabelText("Role"), " Engineer");
      expect(screen.getByLabelText(/Session name/)).toHaveAttribute("placeholder", "Engineer · Acme");
      await user.type(screen.getByLabelText(/Job description/), "  Build things. ");
      await user.type(screen.getByLabelText(/Instructions for Torvel/), "Be brief. ");
      await user.selectOptions(screen.getByLabelText("Interview type"), "Coding and technical");
      await user.selectOptions(screen.getByLabelText("Language"), "Deutsch");
      await user.click(screen.getByRole("switch", { name: /Auto-Answer/ }));
    });
    await screen.findByTestId("landed");
    expect(body(requests)).toEqual({
      title: "Engineer · Acme",
      mode: "coding",
      language: "de",
      client: "web",
      company: "Acme",
      role: "Engineer",
      job_description: "Build things.",
      instructions: "Be brief.",
      auto_answer: false,
    });
  });

  it.each([
    ["three CVs none of them main: the first", [{ id: "1", title: "A" }, { id: "2", title: "B" }, { id: "3", title: "C" }], "1"],
    ["the main CV wherever it stands", [{ id: "1", title: "A" }, { id: "2", title: "B" }, { id: "3", title: "C", is_primary: true }], "3"],
  ])("preselects %s", async (_case, cvs, chosen) => {
    dashboardService({ cvs });
    openDashboard();
    const cv = await screen.findByLabelText("CV");
    await waitFor(() => expect(cv).toHaveValue(chosen));
  });

  it.each([
    ["the user has no CV", { cvs: [] }],
    ["the CVs cannot be loaded", { override: { "GET /api/v1/cvs": () => json(500, { detail: "CV store down." }) } }],
  ])("offers \"No CV yet\" with a link to add one on the website, and leaves cv_id out, when %s", async (_case, setup) => {
    const { requests } = dashboardService(setup);
    openDashboard();
    const cv = await screen.findByLabelText("CV");
    await waitFor(() => expect(sent(requests, "GET", "/api/v1/cvs")).toHaveLength(1));
    expect(within(cv).getByRole("option")).toHaveTextContent(/^No CV yet$/);
    expect(cv).toHaveValue("");
    const add = screen.getByRole("link", { name: "Add a CV on Veridane's website" });
    expect(add).toBeVisible();
    expect(add.getAttribute("href")).toMatch(/^https?:\/\/[^/]+\/torvel\/cvs$/);
    expect(screen.queryByRole("alert")).toBeNull(); // a CV failure is silent
    await startWith();
    await screen.findByTestId("landed");
    expect(body(requests)).not.toHaveProperty("cv_id");
  });

  it("asks once before starting without a CV: Go back is focused and Escape keeps the form", async () => {
    const { requests } = dashboardService({ cvs: [] });
    openDashboard();
    await screen.findByLabelText("CV");
    const user = userEvent.setup({ delay: null });
    await user.click(screen.getByRole("button", { name: "Start interview" }));
    const ask = await screen.findByRole("alertdialog", { name: "Start without a CV?" });
    expect(ask).toHaveTextContent("Answers will be general.");
    expect(within(ask).getByRole("button", { name: "Go back" })).toHaveFocus();
    await user.keyboard("{Escape}");
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(sent(requests, "POST", CREATE)).toHaveLength(0);

    await user.click(screen.getByRole("button", { name: "Start interview" }));
    await user.click(await screen.findByRole("button", { name: "Start without a CV" }));
    await screen.findByTestId("landed");
    expect(sent(requests, "POST", CREATE)).toHaveLength(1);
  });

  it("does not ask when a CV is chosen, and keeps a document's notice on the Documents tab", async () => {
    const { requests } = dashboardService({ cvs: [{ id: "1", title: "A" }] });
    openDashboard();
    const user = userEvent.setup({ delay: null });
    await user.click(await screen.findByRole("button", { name: /Documents/ }));
    await user.upload(screen.getByLabelText("Choose files"), new File(["notes"], "notes.txt"));
    expect(await screen.findByRole("status")).toHaveTextContent("notes.txt added.");
    await user.click(screen.getByRole("button", { name: /New interview/ }));
    expect(screen.queryByText("notes.txt added.")).toBeNull();
    await waitFor(() => expect(screen.getByLabelText("CV")).toHaveValue("1"));
    await user.click(screen.getByRole("button", { name: "Start interview" }));
    await screen.findByTestId("landed");
    expect(screen.queryByRole("alertdialog")).toBeNull();
    expect(body(requests).cv_id).toBe("1");
  });

  it("starts from the defaults chosen in Settings, also when they change while the dashboard is open", async () => {
    const { requests } = dashboardService({ cvs: [{ id: "1", title: "A" }] });
    openDashboard();
    const user = userEvent.setup({ delay: null });
    await user.click(await screen.findByRole("button", { name: /Settings/ }));
    await user.selectOptions(screen.getByLabelText("Language"), "Deutsch");
    await user.selectOptions(screen.getByLabelText("Interview type"), "Coding and technical");
    await user.click(screen.getByRole("switch", { name: /Auto-Answer/ }));
    expect(JSON.parse(localStorage.getItem("torvel.interview-defaults")!)).toEqual({ lang: "de", mode: "coding", autoAnswer: false });
    await user.click(screen.getByRole("button", { name: /New interview/ }));
    expect(screen.getByLabelText("Language")).toHaveValue("de");
    await startWith();
    await screen.findByTestId("landed");
    expect(body(requests)).toMatchObject({ language: "de", mode: "coding", auto_answer: false });

    // A later visit starts from them too; damaged or unknown values fall back to the built-in ones.
    cleanup();
    localStorage.setItem("torvel.interview-defaults", JSON.stringify({ lang: "xx", mode: "coding", autoAnswer: "no" }));
    dashboardService({ cvs: [{ id: "1", title: "A" }] });
    openDashboard();
    expect(await screen.findByLabelText("Language")).toHaveValue("en");
    expect(screen.getByLabelText("Interview type")).toHaveValue("coding");
    expect(screen.getByRole("switch", { name: /Auto-Answer/ })).toBeChecked();
  });

  it("has no add-a-CV link once there is a CV", async () => {
    dashboardService({ cvs: [{ id: "1", title: "A" }] });
    openDashboard();
    await waitFor(() => expect(screen.getByLabelText("CV")).toHaveValue("1"));
    expect(screen.queryByRole("link", { name: /Add a CV/ })).toBeNull();
  });

  it("shows Starting… while the service works, then its refusal, and keeps what was typed", async () => {
    const answer = deferred<Response>();
    const { requests } = dashboardService({ override: { [`POST ${CREATE}`]: () => answer.promise } });
    openDashboard();
    await startWith(async (user) => user.type(await screen.findByLabelText("Company"), "Acme"));
    const button = screen.getByRole("button", { name: "Starting…" });
    expect(button).toBeDisabled();
    // Enter in a field cannot start a second session while the first is under way.
    await userEvent.type(screen.getByLabelText("Company"), "{Enter}");
    expect(sent(requests, "POST", CREATE)).toHaveLength(1);

    answer.resolve(json(400, { detail: "The language must be a two-letter code." }));
    expect(await screen.findByRole("alert")).toHaveTextContent("The language must be a two-letter code.");
    expect(screen.getByRole("button", { name: "Start interview" })).toBeEnabled();
    expect(screen.getByLabelText("Company")).toHaveValue("Acme");
  });

  it.each([
    ["an error page", () => text(502, "<html>Bad gateway</html>"), "Request failed."],
    ["an answer without a session", () => json(201, {}), "The interview could not be started."],
  ])("reports %s without leaving the form", async (_case, answer, message) => {
    dashboardService({ override: { [`POST ${CREATE}`]: answer } });
    openDashboard();
    await screen.findByLabelText("Company");
    await startWith();
    expect(await screen.findByRole("alert")).toHaveTextContent(message);
    expect(screen.queryByTestId("landed")).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    expect(screen.queryByRole("alert")).toBeNull();
  });
});

describe("the lists beside the form", () => {
  const five = [
    session({ id: "s1", title: "Acme final", closed_at: null, is_open: true }),
    session({ id: "s2", title: "Globex", closed_at: null, is_open: true }),
    session({ id: "s3", title: "Initech", summary: "Went well.\nAsk about salary next time." }),
    session({ id: "s4", title: "Umbrella", language: "xx", mode: "coding" }),
    session({ id: "s5", title: "Hooli", summary: "Fifth." }),
  ];

  it("shows four recent sessions with See all, the head's Rejoin for the first open one, and the counts", async () => {
    dashboardService({ sessions: five, documents: [{ id: "d1", filename: "a.txt" }] });
    openDashboard();
    const recent = await screen.findByRole("region", { name: "Recent interviews" });
    await waitFor(() => expect(within(recent).getAllByRole("listitem")).toHaveLength(4));
    expect(within(recent).getByText("Your last 4 sessions")).toBeInTheDocument();
    expect(screen.getByRole("button", { name: /Rejoin Acme final/ })).toBeInTheDocument();
    expect(screen.queryByText("New to Torvel?")).toBeNull();

    const nav = screen.getByRole("navigation", { name: "Main" });
    await waitFor(() => expect(within(nav).getByRole("button", { name: /^History/ })).toHaveTextContent("History5"));
    expect(within(nav).getByRole("button", { name: /^Documents/ })).toHaveTextContent("Documents1");
    expect(within(nav).getByRole("button", { name: "Settings" })).toHaveTextContent(/^Settings$/);
    expect(within(nav).getByRole("button", { name: "New interview" })).toHaveAttribute("aria-current", "page");

    const umbrella = within(recent).getByText("Umbrella").closest("li")!;
    expect(umbrella).toHaveTextContent(/Ended.*Coding.*XX/);
    const acme = within(recent).getByText("Acme final").closest("li")!;
    expect(acme).toHaveTextContent("● Open");
    await userEvent.click(within(acme).getByRole("button", { name: "Rejoin" }));
    expect(await screen.findByTestId("landed")).toHaveTextContent("/session/s1");
  });

  it("has no See all with four sessions and a welcome strip with none", async () => {
    const state = dashboardService({ sessions: five.slice(1) });
    openDashboard();
    const recent = await screen.findByRole("region", { name: "Recent interviews" });
    await waitFor(() => expect(within(recent).getAllByRole("listitem")).toHaveLength(4));
    expect(within(recent).queryByRole("button", { name: "See all" })).toBeNull();
    cleanup();

    state.state.sessions = [];
    openDashboard();
    expect(await screen.findByText("New to Torvel?")).toBeInTheDocument();
    expect(screen.getByText("Your interviews will appear here.")).toBeInTheDocument();
    expect(screen.getByText("Your last sessions")).toBeInTheDocument();
    cleanup();

    state.state.sessions = five.slice(4);
    openDashboard();
    expect(await screen.findByText("Your last session")).toBeInTheDocument();
    cleanup();

    state.state.sessions = [];
    openDashboard();
    expect(await screen.findByText("New to Torvel?")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Open the guide" }));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("How to use Torvel");
  });

  it("unfolds one summary at a time, keeps it across tabs, and disables Summary without one", async () => {
    dashboardService({ sessions: five });
    openDashboard();
    const recent = await screen.findByRole("region", { name: "Recent interviews" });
    const row = async (title: string) => (await within(recent).findByText(title)).closest("li")!;
    expect(within(await row("Umbrella")).getByRole("button", { name: "Summary" })).toBeDisabled();

    await userEvent.click(within(await row("Initech")).getByRole("button", { name: "Summary" }));
    const summary = within(await row("Initech")).getByText(/Went well/).closest(".tv-session-summary")!;
    // The summary's lines stay apart, as paragraphs.
    expect([...summary.querySelectorAll("p")].map((p) => p.textContent)).toEqual(["Went well.", "Ask about salary next time."]);

    await userEvent.click(screen.getByRole("button", { name: "See all" }));
    const history = screen.getByRole("searchbox", { name: "Search interviews" }).closest("section")!;
    const hooli = within(history).getByText("Hooli").closest("li")!;
    expect(within(history).getByText("Initech").closest("li")).toHaveTextContent("Went well.");
    await userEvent.click(within(hooli).getByRole("button", { name: "Summary" }));
    expect(within(history).queryByText(/Went well/)).toBeNull();
    expect(within(hooli).getByRole("button", { name: "Hide" })).toBeInTheDocument();
    await userEvent.click(within(hooli).getByRole("button", { name: "Hide" }));
    expect(within(history).queryByText("Fifth.")).toBeNull();
  });

  it("reports a list that cannot be loaded and still shows the other", async () => {
    dashboardService({
      documents: [{ id: "d1", filename: "notes.txt" }],
      override: { "GET /api/v1/torvel/console/sessions": () => json(503, { detail: "Sessions are resting." }) },
    });
    openDashboard();
    expect(await screen.findByRole("alert")).toHaveTextContent("Sessions are resting.");
    const nav = screen.getByRole("navigation", { name: "Main" });
    await waitFor(() => expect(within(nav).getByRole("button", { name: /^Documents/ })).toHaveTextContent("Documents1"));
    expect(within(nav).getByRole("button", { name: /^History/ })).toHaveTextContent(/^History$/);
  });
});
