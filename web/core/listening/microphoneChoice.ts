// The microphone the user chose in Settings, kept on this device. No choice (or one the storage cannot
// give back) means the system's default microphone. A chosen microphone that is not connected is asked
// for all the same: the host then says it was not found, rather than listening on another one unasked.

export const MICROPHONE_KEY = "torvel.microphone";

/** The chosen microphone's device name, or undefined for the system's default. */
export function readMicrophoneChoice(storage: Pick<Storage, "getItem"> | undefined = globalThis.localStorage): string | undefined {
  try {
    const name = storage?.getItem(MICROPHONE_KEY);
    return name ? name : undefined;
  } catch {
    return undefined;
  }
}

/** Keeps the choice; undefined goes back to the system's default. */
export function writeMicrophoneChoice(name: string | undefined, storage: Pick<Storage, "setItem" | "removeItem"> | undefined = globalThis.localStorage): void {
  try {
    if (name) storage?.setItem(MICROPHONE_KEY, name);
    else storage?.removeItem(MICROPHONE_KEY);
  } catch {
    // Storage refused (private mode, full): the choice lasts until the page closes.
  }
}

/** The arguments of the host's start_audio_capture for a source, with the chosen microphone if any. */
export function microphoneCaptureArgs(source: string, chosen: string | undefined = readMicrophoneChoice()): Record<string, string> {
  return chosen ? { source, deviceName: chosen } : { source };
}
