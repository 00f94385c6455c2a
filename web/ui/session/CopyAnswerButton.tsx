import { Check, Copy } from "lucide-react";
import { useCopied } from "../shell/useCopied";

/** Copies the answer text to the clipboard and confirms with "Copied" for 1.5 s; a refusal changes nothing. */
export function CopyAnswerButton({ text }: { text: string }) {
  const [copied, copy] = useCopied();
  return (
    <button type="button" className="tv-btn tv-btn-sm tv-answer-copy" title="Copy the answer" onClick={() => copy(text)}>
      {copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
      {copied ? "Copied" : "Copy"}
    </button>
  );
}
