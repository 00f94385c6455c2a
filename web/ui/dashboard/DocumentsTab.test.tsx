// The documents tab: the list's details, sending files one after another with the size check, the
// messages afterwards, the limit of 20, and the two-step removal.
import { cleanup, fireEvent, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, json } from "../../core/service/recordedFetch.testutil";
import { dashboardService, openDashboard, sent } from "./dashboardService.testutil";
import { MAX_DOCUMENT_BYTES, isPictureName, progressText, wordEstimate } from "./documents";

vi.setConfig({ testTimeout: 30_000 });

const DOCS = "/api/v1/torvel/console/documents";

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.unstubAllGlobals();
});

function file(name: string, bytes = 16): File {
  return new File([new Uint8Array(bytes)], name, { type: "application/octet-stream" });
}

async function openDocuments() {
  openDashboard();
  await userEvent.click(await screen.findByRole("button", { name: /^Documents/ }));
  return screen.getByRole("region", { name: "Your documents" });
}

const chooser = () => document.getElementById("doc-file") as HTMLInputElement;

describe("document rules", () => {
  it.each([
    [7, "1 words"],
    [12000, "2,000 words"],
    [9, "2 words"],
    [0, undefined],
    [undefined, undefined],
  ])("estimates %s characters as %s", (characters, words) => {
    expect(wordEstimate(characters, "en-US")).toBe(words);
  });

  it.each([
    ["SCAN.JPG", "Reading SCAN.JPG… scanned pages take a few seconds each.", true],
    ["report.pdf", "Reading report.pdf… scanned pages take a few seconds each.", false],
    ["page.Tiff", "Reading page.Tiff… scanned pages take a few seconds each.", true],
    ["cover.docx", "Adding cover.docx…", false],
    ["notes.md", "Adding notes.md…", false],
  ])("%s: progress %j, picture icon %s", (name, progress, picture) => {
    expect(progressText(name)).toBe(progress);
    expect(isPictureName(name)).toBe(picture);
  });
});

describe("DocumentsTab", () => {
  it("lists documents with the date and word estimate, in the service's order", async () => {
    dashboardService({
      documents: [
        { id: "d2", filename: "scan-of-a-very-long-name.png", created_at: "2026-03-05T10:00:00Z", characters: 12000 },
        { id: "d1", filename: "empty.pdf", created_at: "2026-01-20T10:00:00Z", characters: 0 },
      ],
    });
    const list = await openDocuments();
    await waitFor(() => expect(within(list).getAllByRole("listitem")).toHaveLength(2));
    const [first, second] = within(list).getAllByRole("listitem");
    expect(first).toHaveTextContent("scan-of-a-very-long-name.png");
    expect(first).toHaveTextContent("2,000 words");
    expect(within(first).getByTitle("scan-of-a-very-long-name.png")).toBeInTheDocument();
    expect(second).not.toHaveTextContent("words");
    expect(within(list).getByText("2 of 20 files")).toBeInTheDocument();
  });

  it("sends three files one by one, refuses the one over 10 MB, and reports both outcomes", async () => {
    const { state, requests } = dashboardService();
    const firstHeld = deferred<void>();
    let held = false;
    state.override[`POST ${DOCS}`] = async (request) => {
      const part = (request.body as FormData).get("file") as File;
      if (!held) {
        held = true;
        await firstHeld.promise; // long enough to see the progress text and the busy chooser
      }
      state.documents.push({ id: part.name, filename: part.name, characters: 60 });
      return json(201, { id: part.name });
    };
    await openDocuments();

    const files = [file("SCAN.JPG"), file("huge.pdf", MAX_DOCUMENT_BYTES + 1024 * 1024), file("notes.txt")];
    await userEvent.upload(chooser(), files);
    expect(await screen.findByText("Reading SCAN.JPG… scanned pages take a few seconds each.")).toBeInTheDocument();
    expect(screen.getByText("Working…")).toHaveAttribute("aria-disabled", "true");
    expect(chooser()).toBeDisabled();
    // A drop while files are being sent is ignored.
    fireEvent.drop(screen.getByRole("region", { name: "Add documents" }), { dataTransfer: { files: [file("late.txt")] } });
    firstHeld.resolve();

    expect(await screen.findByText("2 documents added.")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent(/^huge\.pdf: larger than 10 MB$/);
    const names = sent(requests, "POST", DOCS).map((request) => ((request.body as FormData).get("file") as File).name);
    expect(names).toEqual(["SCAN.JPG", "notes.txt"]);
    await waitFor(() => expect(screen.getByText("2 of 20 files")).toBeInTheDocument());
    expect(screen.getByText("Choose files")).not.toHaveAttribute("aria-disabled");
    expect(chooser()).toBeEnabled();
    expect(chooser().value).toBe("");
    expect(screen.queryByText(/scanned pages take/)).toBeNull();
  });

  it("names one added file, joins the failures with their messages, and accepts dropped files", async () => {
    const { state } = dashboardService();
    state.override[`POST ${DOCS}`] = (request) => {
      const part = (request.body as FormData).get("file") as File;
      if (part.name === "blank.png") return json(422, { detail: "No text could be read from this file." });
      if (part.name === "odd.bin") return json(500, {});
      state.documents.push({ id: part.name, filename: part.name });
      return json(201, {});
    };
    await openDocuments();
    const zone = screen.getByRole("region", { name: "Add documents" });
    fireEvent.dragEnter(zone, { dataTransfer: { files: [] } });
    expect(within(zone).getByRole("heading")).toHaveTextContent("Drop to add");
    fireEvent.drop(zone, { dataTransfer: { files: [file("blank.png"), file("cv-notes.md"), file("odd.bin")] } });
    expect(within(zone).getByRole("heading")).toHaveTextContent("Add documents");

    expect(await screen.findByText("cv-notes.md added.")).toBeInTheDocument();
    expect(screen.getByRole("alert")).toHaveTextContent(
      "blank.png: No text could be read from this file. · odd.bin: Request failed.",
    );
  });

  it("disables the chooser at 20 documents and says why", async () => {
    dashboardService({
      documents: Array.from({ length: 20 }, (_, index) => ({ id: `d${index}`, filename: `doc-${index}.txt` })),
    });
    const list = await openDocuments();
    await waitFor(() => expect(within(list).getByText("20 of 20 files")).toBeInTheDocument());
    expect(chooser()).toBeDisabled();
    expect(screen.getByText("Choose files")).toHaveAttribute("aria-disabled", "true");
    expect(screen.getByText("You have 20 documents, the most Torvel keeps. Remove one to add another.")).toBeInTheDocument();
  });

  it("removes a document only after Delete, moving the confirmation between rows", async () => {
    const { state, requests } = dashboardService({
      documents: [
        { id: "d1", filename: "first.txt" },
        { id: "d2", filename: "second.txt" },
      ],
    });
    const list = await openDocuments();
    await userEvent.click(await within(list).findByRole("button", { name: "Remove first.txt" }));
    expect(within(list).getByRole("button", { name: "Keep" })).toBeInTheDocument();
    await userEvent.click(within(list).getByRole("button", { name: "Remove second.txt" }));
    // Only the second row waits now.
    expect(within(list).getAllByRole("button", { name: "Keep" })).toHaveLength(1);
    expect(within(list).getByRole("button", { name: "Remove first.txt" })).toBeInTheDocument();
    await userEvent.click(within(list).getByRole("button", { name: "Keep" }));
    expect(within(list).queryByRole("button", { name: "Delete" })).toBeNull();
    expect(sent(requests, "DELETE", `${DOCS}/d2`)).toHaveLength(0);

    await userEvent.click(within(list).getByRole("button", { name: "Remove second.txt" }));
    await userEvent.click(within(list).getByRole("button", { name: /Delete/ }));
    expect(await screen.findByRole("status")).toHaveTextContent("Document removed.");
    await waitFor(() => expect(within(list).queryByText("second.txt")).toBeNull());
    expect(sent(requests, "DELETE", `${DOCS}/d2`)).toHaveLength(1);

    state.override[`DELETE ${DOCS}/d1`] = () => json(404, { detail: "This document does not exist." });
    await userEvent.click(within(list).getByRole("button", { name: "Remove first.txt" }));
    await userEvent.click(within(list).getByRole("button", { name: /Delete/ }));
    expect(await screen.findByRole("alert")).toHaveTextContent("This document does not exist.");
    expect(within(list).getByText("first.txt")).toBeInTheDocument();
  });
});
