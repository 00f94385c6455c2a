// What a new interview starts with, chosen once in Settings and kept on this device.

import { InterviewLanguages } from "../dashboard/languages";

export interface InterviewDefaults {
  lang: string;
  mode: "non-coding" | "coding";
  autoAnswer: boolean;
}

export const DEFAULTS_KEY = "torvel.interview-defaults";
export const BUILT_IN_DEFAULTS: InterviewDefaults = { lang: "en", mode: "non-coding", autoAnswer: true };

/** The stored defaults; anything missing, unknown or unreadable takes the built-in value. */
export function readInterviewDefaults(storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage): InterviewDefaults {
  let stored: Record<string, unknown> = {};
  try {
    const parsed: unknown = JSON.parse(storage?.getItem(DEFAULTS_KEY) ?? "{}");
    if (parsed && typeof parsed === "object" && !Array.isArray(parsed)) stored = parsed as Record<string, unknown>;
  } catch {
    // A damaged entry counts as none.
  }
  return {
    lang: InterviewLanguages.some((language) => language.code === stored.lang) ? (stored.lang as string) : BUILT_IN_DEFAULTS.lang,
    mode: stored.mode === "coding" || stored.mode === "non-coding" ? stored.mode : BUILT_IN_DEFAULTS.mode,
    autoAnswer: typeof stored.autoAnswer === "boolean" ? stored.autoAnswer : BUILT_IN_DEFAULTS.autoAnswer,
  };
}

export function writeInterviewDefaults(defaults: InterviewDefaults, storage: Pick<Storage, "setItem"> | undefined = globalThis.localStorage): void {
  try {
    storage?.setItem(DEFAULTS_KEY, JSON.stringify(defaults));
  } catch {
    // Storage refused (private mode, full): the choice lasts until the page closes.
  }
}
