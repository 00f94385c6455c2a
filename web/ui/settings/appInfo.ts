// The desktop shell's application-information commands. Loaded on demand by the problem report, the only
// screen that needs them.

import { invoke } from "../../core/bridge";

/** The program's version text, e.g. "1.5.3"; empty when the shell gives something else. */
export async function readAppVersion(): Promise<string> {
  const version = await invoke<unknown>("plugin:app|version");
  return typeof version === "string" ? version : "";
}
