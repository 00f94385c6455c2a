// Keyboard focus in the help and problem-report dialogs: it moves inside on opening, Tab and Shift+Tab go
// round the dialog's own controls and never behind it, and closing gives it back to the opening button.
import { cleanup, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { HelpButton } from "../guide/HelpButton";
import { ReportProblemButton } from "./ReportProblemButton";

vi.setConfig({ testTimeout: 30_000 });

beforeEach(() => {
  // jsdom has no media playback.
  vi.spyOn(HTMLMediaElement.prototype, "play").mockResolvedValue(undefined);
});

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.restoreAllMocks();
});

const DIALOGS = [
  {
    name: "help",
    opener: () => <HelpButton chapter="welcome" />,
    button: { name: "Help" },
    dialog: "How to use Torvel",
    firstFocus: () => screen.getAllByRole("button", { name: "Close" })[0],
  },
  {
    name: "problem report",
    opener: () => <ReportProblemButton page="Dashboard" />,
    button: { name: /Report a problem/ },
    dialog: "Report a problem",
    firstFocus: () => screen.getByRole("textbox", { name: /What happened/ }),
  },
] as const;

function tabStops(dialog: HTMLElement): number {
  const controls = dialog.querySelectorAll(
    "button:not([disabled]), input:not([disabled]):not([type='hidden']), select:not([disabled]), textarea, a[href], [tabindex]:not([tabindex='-1'])",
  );
  return [...controls].filter((control) => !control.closest("[hidden]")).length;
}

describe.each(DIALOGS)("$name dialog", ({ opener: Opener, button, dialog: title, firstFocus }) => {
  async function open() {
    render(
      <>
        <button type="button">Behind, before</button>
        <Opener />
        <button type="button">Behind, after</button>
      </>,
    );
    const user = userEvent.setup();
    await user.click(screen.getByRole("button", button));
    const dialog = await screen.findByRole("dialog", { name: title });
    return { user, dialog, openedBy: screen.getByRole("button", button) };
  }

  it("takes focus on opening and keeps Tab and Shift+Tab inside, wrapping at both ends", async () => {
    const { user, dialog } = await open();
    await waitFor(() => expect(firstFocus()).toHaveFocus());
    const start = document.activeElement;
    const stops = tabStops(dialog);
    expect(stops).toBeGreaterThan(1);

    for (const shift of [false, true]) {
      const seen = new Set<Element | null>();
      for (let i = 0; i < stops; i++) {
        await user.tab({ shift });
        expect(dialog).toContainElement(document.activeElement as HTMLElement);
        seen.add(document.activeElement);
      }
      // Once round every control, back where it started.
      expect(document.activeElement).toBe(start);
      expect(seen.size).toBe(stops);
    }
  });

  it.each(["Escape", "the Close button"])("gives focus back to the opening button when closed by %s", async (way) => {
    const { user, dialog, openedBy } = await open();
    await waitFor(() => expect(firstFocus()).toHaveFocus());
    if (way === "Escape") await user.keyboard("{Escape}");
    else await user.click(screen.getAllByRole("button", { name: "Close" })[0]);
    await waitFor(() => expect(dialog).not.toBeInTheDocument());
    expect(openedBy).toHaveFocus();
  });
});
