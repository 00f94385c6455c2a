// The history tab's search: title, company, role or the language's shown name; and its empty states.
import { cleanup, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, json } from "../../core/service/recordedFetch.testutil";
import { dashboardService, openDashboard, session } from "./dashboardService.testutil";

vi.setConfig({ testTimeout: 30_000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.unstubAllGlobals();
});

const sessions = [
  session({ id: "s1", title: "Final round", company: "Siemens", role: "Program Manager", language: "de" }),
  session({ id: "s2", title: "Screening", company: "Acme", role: "Engineer", language: "en" }),
  session({ id: "s3", title: "Tech talk", company: "", role: "", language: "xx" }),
];

async function openHistory() {
  openDashboard();
  await userEvent.click(await screen.findByRole("button", { name: /^History/ }));
  const search = await screen.findByRole("searchbox", { name: "Search interviews" });
  return { search, card: search.closest("section")! };
}

const titles = (card: HTMLElement) =>
  within(card)
    .queryAllByRole("listitem")
    .map((item) => item.querySelector(".tv-session-title")!.textContent);

describe("HistoryTab", () => {
  it.each([
    ["   ", ["Final round", "Screening", "Tech talk"]],
    ["deutsch", ["Final round"]],
    ["EUTS", ["Final round"]],
    ["siem", ["Final round"]],
    ["engineer", ["Screening"]],
    ["english", ["Screening"]],
    ["xx", ["Tech talk"]],
  ])("a search for %j finds %j", async (text, expected) => {
    dashboardService({ sessions });
    const { search, card } = await openHistory();
    await waitFor(() => expect(titles(card)).toHaveLength(3));
    await userEvent.type(search, text);
    expect(titles(card)).toEqual(expected);
  });

  it("shows the search exactly as typed when nothing matches, and keeps it across tabs", async () => {
    dashboardService({ sessions });
    const { search, card } = await openHistory();
    await userEvent.type(search, " zebra  ");
    expect(within(card).getByText(/No interview matches/).textContent).toBe("No interview matches “ zebra  ”.");
    expect(within(card).queryAllByRole("listitem")).toHaveLength(0);

    await userEvent.click(screen.getByRole("button", { name: "New interview" }));
    await userEvent.click(screen.getByRole("button", { name: /^History/ }));
    expect(screen.getByRole("searchbox", { name: "Search interviews" })).toHaveValue(" zebra  ");
  });

  it("does not call the list empty while the first load is still under way", async () => {
    const answer = deferred<Response>();
    dashboardService({ override: { "GET /api/v1/torvel/console/sessions": () => answer.promise } });
    openDashboard();
    await userEvent.click(await screen.findByRole("button", { name: /^History/ }));
    expect(screen.getByText("Loading your interviews…")).toBeInTheDocument();
    expect(screen.queryByText("No interviews yet.")).toBeNull();
    answer.resolve(json(200, { sessions: [] }));
    expect(await screen.findByText("No interviews yet.")).toBeInTheDocument();
    expect(screen.queryByText("Loading your interviews…")).toBeNull();
  });

  it("offers the first interview when there are none, without a search field", async () => {
    dashboardService({ sessions: [] });
    openDashboard();
    await userEvent.click(await screen.findByRole("button", { name: /^History/ }));
    expect(await screen.findByText("No interviews yet.")).toBeInTheDocument();
    expect(screen.queryByRole("searchbox")).toBeNull();
    expect(screen.queryByText(/No interview matches/)).toBeNull();
    await userEvent.click(screen.getByRole("button", { name: "Start your first interview" }));
    expect(screen.getByRole("heading", { level: 1 })).toHaveTextContent("New interview");
  });
});
