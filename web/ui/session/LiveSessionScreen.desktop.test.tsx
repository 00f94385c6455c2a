// The live screen inside the desktop shell: the hidden switch, the floating panel toggle, the meeting
// notice and the sound meters, with the host's bridge standing in for the native side.
import { act, cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { Listening } from "../../core/live/LiveSession";
import { BASE, SESSION_ID, detailBody, json, serviceAt } from "../../core/live/recorded.testutil";
import { LiveSessionScreen } from "./LiveSessionScreen";

const native = vi.hoisted(() => {
  const state = {
    answers: {} as Record<string, (args: Record<string, unknown>) => unknown>,
    handlers: new Map<string, (payload: unknown) => void>(),
    calls: [] as Array<[string, Record<string, unknown>]>,
  };
  window.__TORVEL_BRIDGE__ = {
    invoke: async (name, args = {}) => {
      state.calls.push([name, args]);
      const answer = state.answers[name];
      return answer ? answer(args) : null;
    },
    listen: async (event, handler) => {
      state.handlers.set(event, handler);
      return () => state.handlers.delete(event);
    },
  };
  return state;
});

function open(listening?: Listening) {
  serviceAt({ [`GET ${BASE}`]: () => json(200, detailBody()) });
  render(
    <MemoryRouter initialEntries={[`/session/${SESSION_ID}`]} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <Routes>
        <Route path="/session/:id" element={<LiveSessionScreen engineDeps={listening ? { listening } : {}} />} />
      </Routes>
    </MemoryRouter>,
  );
  return screen.findByRole("heading", { name: "Conversation" });
}

beforeEach(() => {
  vi.useFakeTimers({ now: Date.parse("2025-03-04T09:10:00Z"), toFake: ["Date"], shouldAdvanceTime: true });
  native.answers = { is_panel_open: () => false, capture_exclusion_supported: () => true, detect_active_meetings: () => [] };
  native.calls = [];
});

afterEach(() => {
  cleanup();
  vi.useRealTimers();
  vi.unstubAllGlobals();
  localStorage.clear();
});

describe("inside the desktop shell", () => {
  it("toggles the floating panel and follows the panel closing by itself", async () => {
    await open();
    const button = screen.getByRole("button", { name: "Floating panel" });
    expect(button).toHaveAttribute("aria-pressed", "false");
    expect(button).toHaveAttribute("title", "Small window with the latest answer, always on top of the meeting");
    await userEvent.click(button);
    expect(native.calls).toContainEqual(["open_panel", { sessionId: SESSION_ID }]);
    const close = screen.getByRole("button", { name: "Close panel" });
    expect(close).toHaveAttribute("aria-pressed", "true");
    expect(close).toHaveClass("on");
    expect(close).toHaveAttribute("title", "Close the floating panel");
    native.handlers.get("panel-closed")!(null);
    expect(await screen.findByRole("button", { name: "Floating panel" })).toHaveAttribute("aria-pressed", "false");
  });

  it("turns the hidden switch off and explains, where the system cannot hide windows, whatever was stored", async () => {
    native.answers.capture_exclusion_supported = () => false;
    await open();
    await userEvent.click(screen.getByRole("button", { name: /^Options/ }));
    const hidden = screen.getByRole("switch", { name: "Hidden from screen share" });
    await waitFor(() => expect(hidden).toBeDisabled());
    expect(hidden).not.toBeChecked();
    expect(hidden).toHaveAccessibleDescription(
      "This system cannot keep windows out of shares: Torvel shows in shares and recordings.",
    );
    const before = native.calls.length;
    await userEvent.click(hidden);
    expect(hidden).not.toBeChecked();
    expect(native.calls.slice(before)).toEqual([]);
  });

  it("stores the hidden preference through set_hidden where the system can hide windows", async () => {
    await open();
    await userEvent.click(screen.getByRole("button", { name: /^Options/ }));
    const hidden = screen.getByRole("switch", { name: "Hidden from screen share" });
    await waitFor(() => expect(native.calls.map(([name]) => name)).toContain("capture_exclusion_supported"));
    expect(hidden).toBeChecked();
    await userEvent.click(hidden);
    expect(hidden).not.toBeChecked();
    expect(native.calls).toContainEqual(["set_hidden", { hidden: false }]);
    expect(localStorage.getItem("torvel_hidden")).toBe("off");
  });

  it("promises exclusion only where the system can do it", async () => {
    await open();
    await waitFor(() => expect(native.calls.map(([name]) => name)).toContain("capture_exclusion_supported"));
    await userEvent.click(screen.getByRole("button", { name: /^Options/ }));
    expect(screen.getByRole("switch", { name: "Hidden from screen share" }).closest("label")).toHaveAttribute(
      "title",
      "Torvel's windows do not show when you share your screen, record or take a screenshot",
    );
    expect(screen.queryByText(/cannot keep windows out of shares/)).toBeNull();
  });

  it("shows the meeting notice only while not listening, and the sound meters while listening", async () => {
    native.answers.detect_active_meetings = () => ["Zoom", "Microsoft Teams"];
    let listeningHost: Parameters<Listening["start"]>[0] | undefined;
    const listening: Listening = {
      start: async (host) => {
        listeningHost = host;
        host.update({ hearingCall: true, levels: { mic: 0.25, system: 0.704 } });
      },
      stop: () => {},
    };
    await open(listening);
    expect(
      await screen.findByText("Zoom, Microsoft Teams is open. Press Start listening when the interview begins."),
    ).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Start listening" }));
    expect(screen.queryByText(/is open\. Press Start listening/)).toBeNull();
    expect(screen.getByTestId("status-pill")).toHaveTextContent("Hearing the call and you");
    const meters = screen.getByRole("group", { name: "Sound levels" });
    expect(meters).toBeInTheDocument();
    expect(screen.getByRole("meter", { name: "Call" })).toHaveAttribute("aria-valuenow", "70");
    expect(screen.getByRole("meter", { name: "Mic" })).toHaveAttribute("aria-valuenow", "25");

    // The meters follow later levels on their own.
    act(() => listeningHost!.update({ levels: { mic: 0.9, system: 0.05 } }));
    expect(screen.getByRole("meter", { name: "Call" })).toHaveAttribute("aria-valuenow", "5");
    expect(screen.getByRole("meter", { name: "Mic" })).toHaveAttribute("aria-valuenow", "90");
  });
});
