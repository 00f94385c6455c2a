// The problem report inside the desktop shell: the window picture taken before the dialog, the button's
// three forms, the version in the system line, and retaking.
import { act, cleanup, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { deferred, json, recordFetch } from "../../core/service/recordedFetch.testutil";
import { storeTokens } from "../testing/fakeService";
import { ReportProblemButton } from "./ReportProblemButton";

// Typing and clicking through a whole dialog takes a few seconds on a loaded 2-core machine.
vi.setConfig({ testTimeout: 30_000 });

const bridge = vi.hoisted(() => {
  const invoke = vi.fn(async (..._args: unknown[]): Promise<unknown> => null);
  window.__TORVEL_BRIDGE__ = { invoke, listen: async () => () => {} };
  return { invoke };
});

// A 1×1 PNG, as the native capture answers.
const PNG_B64 = "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==";

function commandsCalled(): string[] {
  return bridge.invoke.mock.calls.map((call) => String(call[0]));
}

afterEach(() => {
  cleanup();
  localStorage.clear();
  bridge.invoke.mockReset();
  bridge.invoke.mockImplementation(async () => null);
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

describe("report button inside the desktop shell", () => {
  it.each([
    ["button", { name: /Report a problem/ }, true, null],
    ["nav", { name: /Report a problem/ }, true, "Report a problem"],
    ["icon", { name: "Report a problem" }, false, "Report a problem"],
  ] as const)("the %s form is disabled while the picture is taken, then opens the dialog with it", async (variant, query, showsTaking, tooltip) => {
    const capture = deferred<unknown>();
    bridge.invoke.mockImplementation(async (name) => {
      if (name === "capture_app_window") return capture.promise;
      if (name === "plugin:app|version") return "1.5.3";
      return null;
    });
    render(<ReportProblemButton page="Interview" variant={variant} />);
    const button = screen.getByRole("button", query);
    expect(button.getAttribute("title")).toBe(tooltip);
    await userEvent.click(button);
    expect(button).toBeDisabled();
    expect(button.textContent?.includes("Taking a picture…")).toBe(showsTaking);
    // The picture comes first: no dialog and no version request until it is taken.
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(commandsCalled()).toEqual(["capture_app_window"]);

    await act(async () => capture.resolve(PNG_B64));
    const dialog = await screen.findByRole("dialog", { name: "Report a problem" });
    expect(within(dialog).getByAltText("Screenshot to send")).toHaveAttribute("src", `data:image/png;base64,${PNG_B64}`);
    expect(within(dialog).getByText("Included")).toBeInTheDocument();
    expect(await within(dialog).findByText(/^Also sent: Torvel 1\.5\.3 · Desktop app · /)).toHaveTextContent(/ · Interview$/);
    expect(commandsCalled()).toEqual(["capture_app_window", "plugin:app|version"]);
    expect(within(dialog).getByRole("button", { name: /Retake/ })).toBeInTheDocument();
  });

  it("opens without a picture or version when the shell gives none, and offers to take one", async () => {
    bridge.invoke.mockImplementation(async (name) => {
      if (name === "capture_app_window") return "";
      throw "No such command.";
    });
    render(<ReportProblemButton page="" label="Report" />);
    await userEvent.click(screen.getByRole("button", { name: /Report/ }));
    const dialog = await screen.findByRole("dialog");
    expect(within(dialog).queryByAltText("Screenshot to send")).toBeNull();
    expect(within(dialog).getByRole("button", { name: /Take a picture of Torvel/ })).toBeInTheDocument();
    expect(within(dialog).getByText(/^Also sent: Desktop app · /)).toBeInTheDocument();
  });

  it("retakes with the dialog hidden, and says so when no picture comes", async () => {
    const pictures: (() => unknown)[] = [() => PNG_B64, () => Promise.reject("capture failed")];
    let visibleDuringCapture: string[] = [];
    bridge.invoke.mockImplementation(async (name) => {
      if (name === "capture_app_window") {
        visibleDuringCapture.push(screen.queryByTestId("report-backdrop")?.style.visibility ?? "no dialog");
        return pictures.shift()?.();
      }
      return "1.5.3";
    });
    render(<ReportProblemButton page="" />);
    await userEvent.click(screen.getByRole("button", { name: /Report a problem/ }));
    const dialog = await screen.findByRole("dialog");
    expect(visibleDuringCapture).toEqual(["no dialog"]);

    visibleDuringCapture = [];
    await userEvent.click(within(dialog).getByRole("button", { name: /Retake/ }));
    expect(await within(dialog).findByRole("alert")).toHaveTextContent("Could not take a picture. Attach one instead.");
    expect(visibleDuringCapture).toEqual(["hidden"]);
    expect(screen.getByTestId("report-backdrop").style.visibility).toBe("");
    // The failed retake keeps the picture taken before.
    expect(within(dialog).getByAltText("Screenshot to send")).toHaveAttribute("src", `data:image/png;base64,${PNG_B64}`);
  });

  it("sends the desktop app name and the picture as screenshot.png", async () => {
    bridge.invoke.mockImplementation(async (name) => (name === "capture_app_window" ? PNG_B64 : "1.5.3"));
    storeTokens();
    const { requests } = recordFetch(() => json(201, {}));
    render(<ReportProblemButton page="Dashboard · Settings" />);
    await userEvent.click(screen.getByRole("button", { name: /Report a problem/ }));
    const dialog = await screen.findByRole("dialog");
    await within(dialog).findByText(/Torvel 1\.5\.3/);
    await userEvent.type(within(dialog).getByLabelText(/What happened\?/), "Window froze");
    await userEvent.click(within(dialog).getByRole("button", { name: /Send report/ }));
    await within(dialog).findByText("Thank you. Your report was sent.");
    const form = requests[0].body as FormData;
    expect(form.get("app_name")).toBe("Torvel desktop");
    expect(String(form.get("system"))).toMatch(/^Torvel 1\.5\.3 · Desktop app · Linux · \d+×\d+$/);
    expect(form.get("page")).toBe("Dashboard · Settings");
    const shot = form.get("screenshot") as File;
    expect(shot.name).toBe("screenshot.png");
    expect(shot.type).toBe("image/png");
    expect(new Uint8Array(await shot.arrayBuffer()).slice(1, 4)).toEqual(new Uint8Array([80, 78, 71]));
  });
});
