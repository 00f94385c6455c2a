// The stored preference for keeping the program's windows out of screen capture, screen sharing and
// recordings. On unless the stored text is "off"; storage that cannot be read counts as on.

import { invoke } from "./bridge";

export const HIDDEN_KEY = "torvel_hidden";

export type HiddenSetting = boolean;

export function readHiddenSetting(): HiddenSetting {
  try {
    return globalThis.localStorage.getItem(HIDDEN_KEY) !== "off";
  } catch {
    return true;
  }
}

/** Stores the preference and hands it to the desktop shell; the command's failure goes to the caller. */
export function applyHiddenSetting(on: HiddenSetting): Promise<unknown> {
  try {
    globalThis.localStorage.setItem(HIDDEN_KEY, on ? "on" : "off");
  } catch {
    // The windows still follow the choice for this run.
  }
  return invoke("set_hidden", { hidden: on });
}
