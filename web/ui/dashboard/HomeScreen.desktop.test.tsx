// The dashboard inside the desktop shell: the capture-exclusion switch beside Auto-Answer, honest about
// systems that cannot hide windows, and sessions created as "desktop".
import { cleanup, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { HIDDEN_KEY } from "../../core/hiddenSetting";
import { dashboardService, openDashboard, sent } from "./dashboardService.testutil";

const shell = vi.hoisted(() => {
  const answers: Record<string, () => Promise<unknown>> = {};
  const invoke = vi.fn((name: string, _args?: Record<string, unknown>) => (answers[name] ?? (async () => null))());
  window.__TORVEL_BRIDGE__ = { invoke, listen: async () => () => {} };
  return { invoke, answers };
});

vi.setConfig({ testTimeout: 30_000 });

afterEach(() => {
  cleanup();
  localStorage.clear();
  shell.invoke.mockClear();
  for (const name of Object.keys(shell.answers)) delete shell.answers[name];
  vi.unstubAllGlobals();
});

const hiddenSwitch = () => screen.findByRole("switch", { name: /Hidden from screen share/ });

describe("inside the desktop shell", () => {
  it("starts from the stored preference, applies a change at once, and creates desktop sessions", async () => {
    shell.answers.capture_exclusion_supported = async () => true;
    shell.answers.audio_setup = async () => ({ system_audio: true });
    shell.answers.set_hidden = async () => true;
    localStorage.setItem(HIDDEN_KEY, "off");
    const { requests } = dashboardService();
    const { container } = openDashboard();

    const hidden = await hiddenSwitch();
    await waitFor(() => expect(hidden).toBeEnabled());
    expect(hidden).not.toBeChecked();
    expect(screen.getByText("Torvel stays out of shares and recordings")).toBeInTheDocument();
    await waitFor(() => expect(container.querySelector('[data-system-audio="yes"]')).not.toBeNull());

    await userEvent.click(hidden);
    expect(hidden).toBeChecked();
    expect(shell.invoke).toHaveBeenCalledWith("set_hidden", { hidden: true });
    expect(localStorage.getItem(HIDDEN_KEY)).toBe("on");

    await userEvent.click(screen.getByRole("button", { name: "Start interview" }));
    await userEvent.click(await screen.findByRole("button", { name: "Start without a CV" }));
    await screen.findByTestId("landed");
    const [create] = sent(requests, "POST", "/api/v1/torvel/console/sessions");
    expect(JSON.parse(create.body as string)).toMatchObject({ client: "desktop" });
  });

  it("puts the switch back and shows the shell's failure when set_hidden fails", async () => {
    shell.answers.capture_exclusion_supported = async () => true;
    shell.answers.set_hidden = () => Promise.reject("The window could not be changed.");
    dashboardService();
    openDashboard();
    const hidden = await hiddenSwitch();
    await waitFor(() => expect(hidden).toBeEnabled());
    expect(hidden).toBeChecked();
    await userEvent.click(hidden);
    expect(await screen.findByRole("alert")).toHaveTextContent("The window could not be changed.");
    expect(hidden).toBeChecked();
  });

  it("says so, and offers no switch to turn, on a system that cannot keep windows out of captures", async () => {
    shell.answers.capture_exclusion_supported = async () => false;
    shell.answers.audio_setup = () => Promise.reject("No sound server.");
    dashboardService();
    const { container } = openDashboard();
    const hidden = await hiddenSwitch();
    await waitFor(() => expect(hidden).toBeDisabled());
    expect(hidden).not.toBeChecked();
    expect(hidden).toHaveAccessibleDescription(/cannot keep windows out of shares/);
    expect(screen.queryByText("Torvel stays out of shares and recordings")).toBeNull();
    // audio_setup's failure is silent.
    expect(container.querySelector('[data-system-audio="no"]')).not.toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
  });
});
