// What the browser's speech recognition means by its error codes, said as a sentence with the next step.
// Codes that are part of normal listening (a pause, our own stop) are no problem at all.

export const BROWSER_HEARING_NOTE =
  "In a browser, the browser's own speech recognition does the hearing; it may send the sound to the browser's maker.";

export const MIC_BLOCKED = "Microphone blocked. Allow it in the address bar and try again.";

const SENTENCES: Record<string, string> = {
  "not-allowed": MIC_BLOCKED,
  "service-not-allowed":
    "This browser does not allow its speech recognition on this page. Use Chrome, or type the question below.",
  "audio-capture":
    "No microphone could be opened. Plug one in or choose it in your computer's sound settings, then press Start listening again.",
  network:
    "Your browser's speech recognition cannot reach its service. Check the internet connection and press Start listening again, or type the question below.",
  "language-not-supported":
    "Your browser cannot recognise speech in this interview's language. Type the questions below, or use the desktop app.",
  "bad-grammar": "Your browser's speech recognition stopped. Press Start listening again, or type the question below.",
};

/** The sentence for an error, or undefined when the code is no problem (silence, our own stop). */
export function recognitionProblem(code: string): string | undefined {
  if (code === "no-speech" || code === "aborted") return undefined;
  return (
    SENTENCES[code] ??
    `Your browser's speech recognition stopped (${code || "no reason given"}). Press Start listening again, or type the question below.`
  );
}
