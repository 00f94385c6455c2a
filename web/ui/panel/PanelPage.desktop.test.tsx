// The answers window inside the desktop shell: where the system cannot keep windows out of screen
// shares, the window says that it shows in them.
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import { MemoryRouter, Route, Routes } from "react-router-dom";
import { afterEach, describe, expect, it, vi } from "vitest";
import { BASE, SESSION_ID, detailBody, json, serviceAt } from "../../core/live/recorded.testutil";
import { PanelPage } from "./PanelPage";

const native = vi.hoisted(() => {
  const state = { canHide: true };
  window.__TORVEL_BRIDGE__ = {
    invoke: async (name) => (name === "capture_exclusion_supported" ? state.canHide : null),
    listen: async () => () => {},
  };
  return state;
});

function openPanel() {
  serviceAt({ [`GET ${BASE}`]: () => json(200, detailBody()) });
  render(
    <MemoryRouter initialEntries={[`/panel/${SESSION_ID}`]} future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <Routes>
        <Route path="/panel/:id" element={<PanelPage />} />
      </Routes>
    </MemoryRouter>,
  );
}

afterEach(() => {
  cleanup();
  vi.unstubAllGlobals();
});

describe("PanelPage in the desktop shell", () => {
  it.each([
    [false, true],
    [true, false],
  ])("system can hide windows: %s → the note that the panel shows in shares: %s", async (canHide, noted) => {
    native.canHide = canHide;
    openPanel();
    await screen.findByText("The next answer appears here.");
    if (noted) {
      expect(await screen.findByTestId("panel-visible-note")).toHaveTextContent(
        "Shows in screen shares: this system cannot hide windows.",
      );
    } else {
      await new Promise((resolve) => setTimeout(resolve, 50));
      await waitFor(() => expect(screen.queryByTestId("panel-visible-note")).toBeNull());
    }
  });
});
