// The problem report in a plain browser: opening, the description and picture rules, pasting, sending,
// failures, and the ways the dialog may or may not be closed.
import { act, cleanup, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, json, recordFetch } from "../../core/service/recordedFetch.testutil";
import { storeTokens } from "../testing/fakeService";
import { ReportProblemButton } from "./ReportProblemButton";

// Typing and clicking through a whole dialog takes a few seconds on a loaded 2-core machine.
vi.setConfig({ testTimeout: 30_000 });

const PNG = Uint8Array.from(atob("iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg=="), (c) =>
  c.charCodeAt(0),
);

function pngFile(name = "shot.png") {
  return new File([PNG], name, { type: "image/png" });
}

async function openDialog(page = "Dashboard · History") {
  render(<ReportProblemButton page={page} />);
  await userEvent.click(screen.getByRole("button", { name: /Report a problem/ }));
  return screen.findByRole("dialog", { name: "Report a problem" });
}

function choose(chooser: HTMLInputElement, file: File) {
  fireEvent.change(chooser, { target: { files: [file] } });
}

function paste(target: Element, items: { kind: string; type: string; getAsFile(): File | null }[]) {
  return fireEvent.paste(target, { clipboardData: { items } });
}

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.unstubAllGlobals();
});

describe("report dialog in a plain browser", () => {
  it("opens without a picture, focused on the description, with the browser's system line", async () => {
    recordFetch();
    const dialog = await openDialog();
    const text = within(dialog).getByLabelText(/What happened\?/);
    expect(text).toHaveAttribute("id", "bug-text");
    expect(text).toHaveFocus();
    expect(within(dialog).getByText("Optional")).toBeInTheDocument();
    expect(within(dialog).getByText("Add a screenshot")).toBeInTheDocument();
    expect(within(dialog).queryByRole("button", { name: /Retake/ })).toBeNull();
    expect(within(dialog).queryByRole("button", { name: /Take a picture of Torvel/ })).toBeNull();
    const also = within(dialog).getByText(/^Also sent:/);
    expect(also.textContent).toBe(`Also sent: Web · Linux · ${window.innerWidth}×${window.innerHeight} · Dashboard · History`);
  });

  it("refuses a description of two letters and spaces, then sends three letters with every part", async () => {
    storeTokens();
    const { requests } = recordFetch(() => json(201, { id: "r1" }));
    const dialog = await openDialog("");
    const text = within(dialog).getByLabelText(/What happened\?/);
    await userEvent.type(text, "  ab   ");
    await userEvent.click(within(dialog).getByRole("button", { name: /Send report/ }));
    expect(within(dialog).getByRole("alert")).toHaveTextContent("Tell us what went wrong in a few words.");
    expect(text).toHaveFocus();
    expect(requests).toHaveLength(0);

    await userEvent.clear(text);
    await userEvent.type(text, " abc ");
    await userEvent.click(within(dialog).getByRole("button", { name: /Send report/ }));
    await within(dialog).findByText("Thank you. Your report was sent.");
    expect(requests).toHaveLength(1);
    expect(requests[0].method).toBe("POST");
    expect(new URL(requests[0].url).pathname).toBe("/api/v1/torvel/bug-report");
    const form = requests[0].body as FormData;
    expect(form.get("description")).toBe("abc");
    expect(form.get("app_name")).toBe("Torvel web");
    expect(String(form.get("system"))).toMatch(/^Web · Linux · \d+×\d+$/);
    expect(form.get("page")).toBe("");
    expect(form.has("screenshot")).toBe(false);

    await userEvent.click(within(dialog).getByRole("button", { name: "Done" }));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("attaches a pasted picture, leaves text pastes alone, and sends a pasted GIF as screenshot.png", async () => {
    storeTokens();
    const { requests } = recordFetch(() => json(201, {}));
    const dialog = await openDialog();
    const text = within(dialog).getByLabelText(/What happened\?/);

    const textPaste = paste(text, [{ kind: "string", type: "text/plain", getAsFile: () => null }]);
    expect(textPaste).toBe(true); // not cancelled: the text goes into the field
    expect(within(dialog).queryByAltText("Screenshot to send")).toBeNull();

    const gif = new File([Uint8Array.from([71, 73, 70, 56, 57, 97, 1, 0])], "anim.gif", { type: "image/gif" });
    const imagePaste = paste(text, [
      { kind: "string", type: "text/html", getAsFile: () => null },
      { kind: "file", type: "image/gif", getAsFile: () => gif },
    ]);
    expect(imagePaste).toBe(false); // cancelled
    const img = await within(dialog).findByAltText("Screenshot to send");
    expect(img.getAttribute("src")).toMatch(/^data:image\/gif;base64,/);
    expect(within(dialog).getByText("Included")).toBeInTheDocument();

    await userEvent.type(text, "The panel is blank.");
    await userEvent.click(within(dialog).getByRole("button", { name: /Send report/ }));
    await within(dialog).findByText("Thank you. Your report was sent.");
    const shot = (requests[0].body as FormData).get("screenshot") as File;
    expect(shot.name).toBe("screenshot.png");
    expect(shot.type).toBe("image/gif");
    expect(shot.size).toBe(gif.size);
  });

  it("keeps the held picture when a chosen file is too large or not an image, and lets the same file be chosen again", async () => {
    recordFetch();
    const dialog = await openDialog();
    const chooser = within(dialog).getByTestId("report-picture-chooser") as HTMLInputElement;
    expect(chooser).toHaveAttribute("accept", "image/*");

    choose(chooser, pngFile());
    const img = await within(dialog).findByAltText("Screenshot to send");
    const held = img.getAttribute("src");
    expect(held).toMatch(/^data:image\/png;base64,/);
    expect(chooser.value).toBe("");

    const photo = new File([new Uint8Array(9 * 1024 * 1024)], "photo.jpg", { type: "image/jpeg" });
    choose(chooser, photo);
    expect(within(dialog).getByRole("alert")).toHaveTextContent("The image can be up to 8 MB.");
    expect(within(dialog).getByAltText("Screenshot to send").getAttribute("src")).toBe(held);

    choose(chooser, new File(["%PDF-1.4"], "cv.pdf", { type: "application/pdf" }));
    expect(within(dialog).getByRole("alert")).toHaveTextContent("Choose an image (PNG or JPG).");
    expect(within(dialog).getByAltText("Screenshot to send").getAttribute("src")).toBe(held);

    // A good picture clears the error; Remove drops the picture again.
    choose(chooser, pngFile("again.png"));
    await waitFor(() => expect(within(dialog).queryByRole("alert")).toBeNull());
    await userEvent.click(within(dialog).getByRole("button", { name: /Remove/ }));
    expect(within(dialog).queryByAltText("Screenshot to send")).toBeNull();
    expect(within(dialog).getByText("Optional")).toBeInTheDocument();
  });

  it("cannot be closed while sending, keeps everything on failure, and closes by Escape or the backdrop otherwise", async () => {
    storeTokens();
    const answer = deferred<Response>();
    recordFetch(() => answer.promise);
    const dialog = await openDialog();
    const text = within(dialog).getByLabelText(/What happened\?/);
    await userEvent.type(text, "Answers stopped.");
    await userEvent.click(within(dialog).getByRole("button", { name: /Send report/ }));

    const sendButton = within(dialog).getByRole("button", { name: /Sending…/ });
    expect(sendButton).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "Cancel" })).toBeDisabled();
    expect(within(dialog).getByRole("button", { name: "Close" })).toBeDisabled();
    await userEvent.keyboard("{Escape}");
    fireEvent.mouseDown(screen.getByTestId("report-backdrop"));
    expect(screen.getByRole("dialog")).toBeInTheDocument();

    await act(async () => answer.resolve(json(503, { detail: "Support is resting." })));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("Support is resting.");
    expect(text).toHaveValue("Answers stopped.");

    // A press inside the dialog is not a press on the backdrop.
    fireEvent.mouseDown(text);
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    await userEvent.keyboard("{Escape}");
    expect(screen.queryByRole("dialog")).toBeNull();

    // The next press starts afresh.
    await userEvent.click(screen.getByRole("button", { name: /Report a problem/ }));
    const again = await screen.findByRole("dialog");
    expect(within(again).getByLabelText(/What happened\?/)).toHaveValue("");
    fireEvent.mouseDown(screen.getByTestId("report-backdrop"));
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("shows its own sentence when the service cannot be reached", async () => {
    storeTokens();
    recordFetch(() => Promise.reject(new TypeError("Failed to fetch")));
    const dialog = await openDialog();
    await userEvent.type(within(dialog).getByLabelText(/What happened\?/), "Nothing loads.");
    await userEvent.click(within(dialog).getByRole("button", { name: /Send report/ }));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("Your report could not be sent. Try again.");
    expect(within(dialog).getByRole("button", { name: /Send report/ })).toBeEnabled();
  });
});
