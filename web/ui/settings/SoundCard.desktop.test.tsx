// Settings' sound devices inside the desktop shell: the microphones the host lists, the choice kept and
// handed to listening and the sound check, a chosen microphone that is unplugged, and a host that fails.
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, describe, expect, it, vi } from "vitest";
import { CALL_OUTPUT_KEY, MICROPHONE_KEY, callCaptureArgs, microphoneCaptureArgs } from "../../core/listening/microphoneChoice";
import { SettingsTab } from "./SettingsTab";

vi.setConfig({ testTimeout: 30_000 });

const bridge = vi.hoisted(() => {
  const invoke = vi.fn(async (..._args: unknown[]): Promise<unknown> => null);
  window.__TORVEL_BRIDGE__ = { invoke, listen: async () => () => {} };
  return { invoke };
});

function hostWith(setup: () => unknown) {
  bridge.invoke.mockImplementation(async (name) => (name === "audio_setup" ? setup() : null));
}

const HEADSET = "alsa_input.usb-Jabra_Evolve_65-00.mono-fallback";
const BUILT_IN = "alsa_input.pci-0000_00_1f.3.analog-stereo";

afterEach(() => {
  cleanup();
  localStorage.clear();
  bridge.invoke.mockReset();
});

describe("sound devices in Settings", () => {
  it("lists the microphones, keeps the choice, and listening asks for that microphone", async () => {
    hostWith(() => ({ inputs: [BUILT_IN, HEADSET], default_input: BUILT_IN, system_audio: true }));
    render(<SettingsTab onOpenGuide={() => {}} />);
    const select = await screen.findByRole("combobox", { name: /Microphone/ });
    await vi.waitFor(() => expect(select).toBeEnabled());
    expect([...(select as HTMLSelectElement).options].map((o) => o.text)).toEqual([
      `The system's default (${BUILT_IN})`,
      BUILT_IN,
      HEADSET,
    ]);
    expect(screen.getByText(/Choose the output the meeting program plays the call on/)).toBeInTheDocument();
    expect(microphoneCaptureArgs("mic")).toEqual({ source: "mic" });

    await userEvent.selectOptions(select, HEADSET);
    expect(localStorage.getItem(MICROPHONE_KEY)).toBe(HEADSET);
    expect(microphoneCaptureArgs("mic")).toEqual({ source: "mic", deviceName: HEADSET });

    await userEvent.selectOptions(select, "");
    expect(localStorage.getItem(MICROPHONE_KEY)).toBeNull();
    expect(microphoneCaptureArgs("test-mic")).toEqual({ source: "test-mic" });
  });

  it("says so when the chosen microphone is unplugged, and finds it again when it is back", async () => {
    localStorage.setItem(MICROPHONE_KEY, HEADSET);
    let inputs = [BUILT_IN];
    hostWith(() => ({ inputs, default_input: BUILT_IN, system_audio: false }));
    render(<SettingsTab onOpenGuide={() => {}} />);
    const select = await screen.findByRole("combobox", { name: /Microphone/ });
    await vi.waitFor(() => expect(select).toBeEnabled());
    expect((select as HTMLSelectElement).value).toBe(HEADSET);
    expect(screen.getByRole("note")).toHaveTextContent("This microphone is not connected.");
    expect(screen.getByText(/Torvel hears your microphone only/)).toBeInTheDocument();
    // The choice stays: listening asks for it and the host says it is missing, never another one unasked.
    expect(microphoneCaptureArgs("mic")).toEqual({ source: "mic", deviceName: HEADSET });

    inputs = [BUILT_IN, HEADSET];
    await userEvent.click(screen.getByRole("button", { name: "Look again" }));
    await vi.waitFor(() => expect(screen.queryByRole("note")).toBeNull());
    expect((select as HTMLSelectElement).value).toBe(HEADSET);
  });

  it("keeps the call's output and hands it to the call capture; an unplugged one stays chosen", async () => {
    const SPEAKERS = "alsa_output.pci-0000_00_1f.3.analog-stereo";
    const DOCK = "alsa_output.usb-Lenovo_Dock-00.analog-stereo";
    let outputs = [SPEAKERS, DOCK];
    hostWith(() => ({ inputs: [BUILT_IN], default_input: BUILT_IN, outputs, default_output: SPEAKERS, system_audio: true }));
    const view = render(<SettingsTab onOpenGuide={() => {}} />);
    const select = await screen.findByRole("combobox", { name: /The call's sound/ });
    await vi.waitFor(() => expect(select).toBeEnabled());
    expect([...(select as HTMLSelectElement).options].map((o) => o.text)).toEqual([`The system's default (${SPEAKERS})`, SPEAKERS, DOCK]);
    expect(callCaptureArgs()).toBeUndefined();

    await userEvent.selectOptions(select, DOCK);
    expect(localStorage.getItem(CALL_OUTPUT_KEY)).toBe(DOCK);
    expect(callCaptureArgs()).toEqual({ deviceName: DOCK });
    expect(localStorage.getItem(MICROPHONE_KEY)).toBeNull(); // the two choices are kept apart

    // The dock is unplugged: the settings open again with it chosen and marked.
    outputs = [SPEAKERS];
    view.unmount();
    render(<SettingsTab onOpenGuide={() => {}} />);
    const again = await screen.findByRole("combobox", { name: /The call's sound/ });
    await vi.waitFor(() => expect(again).toBeEnabled());
    expect((again as HTMLSelectElement).value).toBe(DOCK);
    expect(screen.getByRole("note")).toHaveTextContent("This output is not connected.");
    expect(callCaptureArgs()).toEqual({ deviceName: DOCK });
  });

  it("says plainly when the host cannot list the devices", async () => {
    hostWith(() => Promise.reject("The sound server is not running."));
    render(<SettingsTab onOpenGuide={() => {}} />);
    expect(await screen.findByRole("alert")).toHaveTextContent("The sound devices could not be listed: The sound server is not running.");
  });
});
