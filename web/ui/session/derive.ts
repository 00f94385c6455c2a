// What the live screen shows, derived from the engine's state at every redraw.

import type { LiveState } from "../../core/live/LiveSession";
import { limitMinutes } from "../../core/live/clock";
import { isClosed } from "../../core/live/merge";
import type { SessionRecord } from "../../core/service/records";

export function remainingSeconds(session: SessionRecord | undefined, elapsed: number): number {
  return Math.max(0, limitMinutes(session) * 60 - elapsed);
}

/** The service offers more time, the session is not closed, and less than ten minutes are left. */
export function extensionOffered(session: SessionRecord | undefined, elapsed: number): boolean {
  return session?.can_extend === true && !isClosed(session) && remainingSeconds(session, elapsed) < 600;
}

export function autoAnswerOn(session: SessionRecord | undefined): boolean {
  return session?.auto_answer !== false;
}

function text(value: unknown): string {
  return typeof value === "string" ? value.trim() : "";
}

/** Role and company; when that says nothing beyond the title, the kind of interview and its language. */
export function subtitle(session: SessionRecord): string {
  const joined = [text(session.role), text(session.company)].filter((part) => part !== "").join(" · ");
  if (joined !== "" && joined !== session.title) return joined;
  const kind = session.mode === "coding" ? "Coding interview" : "Interview";
  const language = text(session.language) || "en";
  return `${kind} · ${language.toUpperCase()}`;
}

export interface StatusPill {
  style: "live" | "off";
  text: string;
}

export function statusPill(state: Pick<LiveState, "ended" | "listening" | "hearingCall">, desktop: boolean): StatusPill {
  if (state.ended) return { style: "off", text: "Ended" };
  if (state.listening && desktop) {
    return { style: "live", text: state.hearingCall ? "Hearing the call and you" : "Hearing your microphone" };
  }
  if (state.listening) return { style: "live", text: "Listening" };
  return { style: "off", text: "Not listening" };
}

/** What the screen says while utterances wait for the service; empty when none waits. */
export function keptNotice(kept: LiveState["kept"]): string {
  if (kept.waiting === 0) return "";
  const what = kept.waiting === 1 ? "1 thing said" : `${kept.waiting} things said`;
  const lost = kept.dropped === 0 ? "" : ` Earlier ones (${kept.dropped}) could not be kept.`;
  return `The service cannot be reached. Torvel keeps ${what} and sends them, marked as late, once it is back.${lost}`;
}
