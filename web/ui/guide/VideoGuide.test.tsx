// The video guide and the help button: the first chapter, the player's files, choosing and playing,
// moving on at the end of a chapter, failed chapters, and F1 / Escape / backdrop / "Full guide".
import { act, cleanup, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { CHAPTERS, GUIDE_VIDEO_BASE, firstChapter } from "./content";
import { HelpButton } from "./HelpButton";
import { VideoGuide } from "./VideoGuide";

// Typing and clicking through a whole dialog takes a few seconds on a loaded 2-core machine.
vi.setConfig({ testTimeout: 30_000 });

let played: string[] = [];

beforeEach(() => {
  played = [];
  // jsdom has no media playback: record which chapter's video was asked to play.
  vi.spyOn(HTMLMediaElement.prototype, "play").mockImplementation(function (this: HTMLMediaElement) {
    played.push(this.closest<HTMLElement>("[data-chapter]")?.dataset.chapter ?? "?");
    return Promise.resolve();
  });
  // A browser that can play the guide's WebM files; jsdom says it cannot.
  vi.spyOn(HTMLMediaElement.prototype, "canPlayType").mockReturnValue("maybe");
});

afterEach(() => {
  cleanup();
  vi.restoreAllMocks();
  vi.useRealTimers();
});

function video(): HTMLVideoElement {
  return document.querySelector("video")!;
}

function currentChapter(): string | undefined {
  return screen.getByRole("list", { name: "Chapters" }).querySelector<HTMLElement>('[aria-current="true"]')?.dataset.chapter;
}

describe("first chapter", () => {
  it.each([
    ["documents", "documents"],
    ["chrome", "chrome"],
    ["settings", "welcome"],
    ["", "welcome"],
    [undefined, "welcome"],
  ])("%s opens on %s", (given, chapter) => {
    expect(firstChapter(given)).toBe(chapter);
  });
});

describe("video guide", () => {
  it("loads the chapter's video, poster and English captions, and lists every chapter", () => {
    render(<VideoGuide first="after" />);
    const v = video();
    expect(v.getAttribute("poster")).toBe(`${GUIDE_VIDEO_BASE}/after.jpg`);
    expect(v).toHaveAttribute("preload", "metadata");
    expect(v).toHaveAttribute("crossorigin", "anonymous");
    // The player draws its own controls (three Tab stops with a focus ring), not the engine's.
    expect(v.hasAttribute("controls")).toBe(false);
    expect(v.hasAttribute("playsinline")).toBe(true);
    expect(v.querySelector("source")).toHaveAttribute("src", `${GUIDE_VIDEO_BASE}/after.webm`);
    expect(v.querySelector("source")).toHaveAttribute("type", "video/webm");
    const track = v.querySelector("track")!;
    expect(track).toHaveAttribute("src", `${GUIDE_VIDEO_BASE}/after.vtt`);
    expect(track).toHaveAttribute("srclang", "en");
    expect(track).toHaveAttribute("label", "English");
    expect(track.hasAttribute("default")).toBe(true);

    expect(screen.getByText("Chapter 5 of 7")).toBeInTheDocument();
    expect(screen.getByRole("heading", { name: "After the interview" })).toBeInTheDocument();
    const items = within(screen.getByRole("list", { name: "Chapters" })).getAllByRole("button");
    expect(items.map((item) => item.querySelector("b")?.textContent)).toEqual(
      CHAPTERS.map((chapter, i) => `${i + 1}. ${chapter.title}`),
    );
    expect(currentChapter()).toBe("after");
    expect(played).toEqual([]); // no autoplay by default
  });

  it("plays a chosen chapter in a new video element, and moves on at the end of each chapter but the last", async () => {
    vi.useFakeTimers();
    render(<VideoGuide />);
    const first = video();
    fireEvent.click(screen.getByRole("button", { name: /2\. Set up an interview/ }));
    expect(currentChapter()).toBe("set-up");
    expect(video()).not.toBe(first);
    expect(played).toEqual([]);
    act(() => void vi.advanceTimersByTime(50));
    expect(played).toEqual(["set-up"]);

    fireEvent.ended(video());
    expect(currentChapter()).toBe("live");
    act(() => void vi.advanceTimersByTime(50));
    expect(played).toEqual(["set-up", "live"]);

    fireEvent.click(screen.getByRole("button", { name: /7\. In Chrome/ }));
    act(() => void vi.advanceTimersByTime(50));
    fireEvent.ended(video());
    act(() => void vi.advanceTimersByTime(200));
    expect(currentChapter()).toBe("chrome");
    expect(played).toEqual(["set-up", "live", "chrome"]);
  });

  it("is worked from the keyboard with three controls: play and pause, the position, captions", async () => {
    render(<VideoGuide first="welcome" />);
    const v = video();
    let paused = true;
    Object.defineProperty(v, "paused", { get: () => paused, configurable: true });
    Object.defineProperty(v, "duration", { value: 75, configurable: true });
    vi.spyOn(HTMLMediaElement.prototype, "pause").mockImplementation(() => {
      paused = true;
      fireEvent.pause(v);
    });
    const track = { mode: "disabled" } as TextTrack;
    Object.defineProperty(v, "textTracks", { value: [track], configurable: true });
    fireEvent.loadedMetadata(v);
    expect(track.mode).toBe("showing");

    const player = document.querySelector<HTMLElement>(".tv-vguide-main")!;
    const stops = player.querySelectorAll("button, input, [tabindex]:not([tabindex='-1'])");
    expect([...stops].map((el) => el.getAttribute("aria-label"))).toEqual(["Play", "Position in the video", "Captions"]);
    expect(screen.getByText("0:00 / 1:15")).toBeInTheDocument();

    const play = screen.getByRole("button", { name: "Play" });
    play.focus();
    await userEvent.keyboard("{Enter}");
    expect(played).toEqual(["welcome"]);
    paused = false;
    fireEvent.play(v);
    await userEvent.keyboard("{Enter}");
    expect(HTMLMediaElement.prototype.pause).toHaveBeenCalledOnce();
    expect(screen.getByRole("button", { name: "Play" })).toBeInTheDocument();

    fireEvent.change(screen.getByRole("slider", { name: "Position in the video" }), { target: { value: "61" } });
    expect(v.currentTime).toBe(61);
    fireEvent.timeUpdate(v);
    expect(screen.getByText("1:01 / 1:15")).toBeInTheDocument();

    const captions = screen.getByRole("button", { name: "Captions" });
    expect(captions).toHaveAttribute("aria-pressed", "true");
    await userEvent.click(captions);
    expect(captions).toHaveAttribute("aria-pressed", "false");
    expect(track.mode).toBe("hidden");
    // A new chapter keeps the user's choice.
    fireEvent.loadedMetadata(v);
    expect(track.mode).toBe("hidden");
  });

  it("ignores a refused play", async () => {
    vi.mocked(HTMLMediaElement.prototype.play).mockRejectedValue(new DOMException("blocked", "NotAllowedError"));
    render(<VideoGuide autoplay />);
    await act(() => new Promise((resolve) => setTimeout(resolve, 200)));
    expect(HTMLMediaElement.prototype.play).toHaveBeenCalledTimes(1);
    expect(video()).toBeInTheDocument();
  });

  it.each([
    ["the file cannot be fetched", "source", null, "maybe", "network"],
    ["this computer has no player for WebM", "source", null, "", "computer"],
    ["the network drops mid-video", "video", 2, "maybe", "network"],
    ["the video cannot be decoded", "video", 3, "maybe", "computer"],
    ["the format is not supported", "video", 4, "maybe", "computer"],
  ] as const)("when %s, the frame says so", (_case, target, code, canPlay, why) => {
    vi.mocked(HTMLMediaElement.prototype.canPlayType).mockReturnValue(canPlay);
    render(<VideoGuide first="welcome" />);
    // jsdom's video has no error of its own: give it the one a browser would set.
    Object.defineProperty(video(), "error", { value: code === null ? null : { code }, configurable: true });
    fireEvent.error(target === "source" ? video().querySelector("source")! : video());
    const frame = screen.getByRole("status");
    if (why === "network") {
      expect(frame).toHaveTextContent("The video could not be loaded");
      expect(frame).toHaveTextContent("Check your internet connection and try again.");
    } else {
      expect(frame).toHaveTextContent("The video could not be played on this computer");
      expect(frame).not.toHaveTextContent(/internet/i);
    }
  });

  it("keeps a failed chapter failed while shown, hides broken list pictures, and tries again when shown anew", async () => {
    const { unmount } = render(<VideoGuide first="phone" />);
    fireEvent.error(video().querySelector("source")!);
    expect(screen.getByText("The video could not be loaded")).toBeInTheDocument();
    expect(
      screen.getByText("Check your internet connection and try again. The written guide in How to use covers every step too."),
    ).toBeInTheDocument();
    expect(document.querySelector("video")).toBeNull();

    await userEvent.click(screen.getByRole("button", { name: /1\. Welcome to Torvel/ }));
    expect(video()).toBeInTheDocument();
    fireEvent.error(video()); // the element itself fails too
    expect(screen.getByText("The video could not be loaded")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: /6\. On your phone/ }));
    expect(screen.getByText("The video could not be loaded")).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: /3\. During the interview/ }));
    expect(video()).toBeInTheDocument();

    const listItem = screen.getByRole("button", { name: /4\. Your documents/ });
    fireEvent.error(listItem.querySelector("img")!);
    expect(listItem.querySelector("img")).toBeNull();
    expect(listItem.querySelector(".tv-vguide-thumb-icon")).not.toBeNull();

    unmount();
    render(<VideoGuide first="phone" />);
    expect(video()).toBeInTheDocument();
  });
});

describe("help button", () => {
  it("says the chapter list is below the video in a narrow window, and on the right once it widens", async () => {
    let narrow = true;
    const listeners = new Set<() => void>();
    vi.stubGlobal("matchMedia", (query: string) => ({
      get matches() {
        return query === "(max-width: 960px)" && narrow;
      },
      addEventListener: (_type: string, listener: () => void) => listeners.add(listener),
      removeEventListener: (_type: string, listener: () => void) => listeners.delete(listener),
    }));
    try {
      render(<HelpButton chapter="welcome" />);
      await userEvent.click(screen.getByRole("button", { name: "Help" }));
      const modal = await screen.findByRole("dialog", { name: "How to use Torvel" });
      expect(within(modal).getByText("Short videos with narration. Pick any chapter below the video.")).toBeInTheDocument();
      narrow = false;
      act(() => listeners.forEach((listener) => listener()));
      expect(within(modal).getByText("Short videos with narration. Pick any chapter on the right.")).toBeInTheDocument();
    } finally {
      vi.unstubAllGlobals();
    }
  });

  it("opens on F1 at its chapter and plays it, and closes on Escape", async () => {
    render(<HelpButton chapter="documents" />);
    const button = screen.getByRole("button", { name: "Help" });
    expect(button).toHaveAttribute("title", "Help: watch how it works (F1)");
    expect(button).toHaveTextContent("Help");

    const f1 = fireEvent.keyDown(document.body, { key: "F1" });
    expect(f1).toBe(false); // the browser's own help is cancelled
    const modal = await screen.findByRole("dialog", { name: "How to use Torvel" });
    expect(within(modal).getByText("Short videos with narration. Pick any chapter on the right.")).toBeInTheDocument();
    expect(within(modal).getByRole("heading", { name: "Your documents" })).toBeInTheDocument();
    expect(within(modal).queryByRole("button", { name: /Full guide/ })).toBeNull();
    await act(() => new Promise((resolve) => setTimeout(resolve, 200)));
    expect(played).toEqual(["documents"]);

    fireEvent.keyDown(document.body, { key: "Escape" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opens on Welcome for an unknown chapter, closes by its backdrop, and hands over to the full guide", async () => {
    const onOpenGuide = vi.fn();
    render(<HelpButton chapter="settings" compact onOpenGuide={onOpenGuide} />);
    const button = screen.getByRole("button", { name: "Help" });
    expect(button.textContent).toBe("");

    await userEvent.click(button);
    let modal = screen.getByRole("dialog", { name: "How to use Torvel" });
    expect(within(modal).getByRole("heading", { name: "Welcome to Torvel" })).toBeInTheDocument();
    fireEvent.mouseDown(within(modal).getByText("Chapter 1 of 7"));
    expect(screen.getByRole("dialog")).toBeInTheDocument();
    fireEvent.mouseDown(screen.getByTestId("help-backdrop"));
    expect(screen.queryByRole("dialog")).toBeNull();

    await userEvent.click(button);
    modal = screen.getByRole("dialog", { name: "How to use Torvel" });
    await userEvent.click(within(modal).getByRole("button", { name: /Full guide/ }));
    expect(onOpenGuide).toHaveBeenCalledTimes(1);
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("listens for F1 only while it is on screen", () => {
    const { unmount } = render(<HelpButton chapter="live" />);
    unmount();
    expect(fireEvent.keyDown(document.body, { key: "F1" })).toBe(true);
    expect(screen.queryByRole("dialog")).toBeNull();
  });
});
