// The sound devices the user chose in Settings, kept on this device: the microphone, and the output whose
// sound (the meeting program's) is the call. No choice (or one the storage cannot give back) means the
// system's default. A chosen device that is not connected is asked for all the same: the host then says
// it was not found, rather than listening on another one unasked.

export const MICROPHONE_KEY = "torvel.microphone";
export const CALL_OUTPUT_KEY = "torvel.callOutput";

type Reader = Pick<Storage, "getItem"> | undefined;
type Writer = Pick<Storage, "setItem" | "removeItem"> | undefined;

function readChoice(key: string, storage: Reader): string | undefined {
  try {
    const name = storage?.getItem(key);
    return name ? name : undefined;
  } catch {
    return undefined;
  }
}

function writeChoice(key: string, name: string | undefined, storage: Writer): void {
  try {
    if (name) storage?.setItem(key, name);
    else storage?.removeItem(key);
  } catch {
    // Storage refused (private mode, full): the choice lasts until the page closes.
  }
}

/** The chosen microphone's device name, or undefined for the system's default. */
export function readMicrophoneChoice(storage: Reader = globalThis.localStorage): string | undefined {
  return readChoice(MICROPHONE_KEY, storage);
}

/** Keeps the choice; undefined goes back to the system's default. */
export function writeMicrophoneChoice(name: string | undefined, storage: Writer = globalThis.localStorage): void {
  writeChoice(MICROPHONE_KEY, name, storage);
}

/** The chosen call output's device name, or undefined for the system's default output. */
export function readCallOutputChoice(storage: Reader = globalThis.localStorage): string | undefined {
  return readChoice(CALL_OUTPUT_KEY, storage);
}

export function writeCallOutputChoice(name: string | undefined, storage: Writer = globalThis.localStorage): void {
  writeChoice(CALL_OUTPUT_KEY, name, storage);
}

/** The arguments of the host's start_audio_capture for a source, with the chosen microphone if any. */
export function microphoneCaptureArgs(source: string, chosen: string | undefined = readMicrophoneChoice()): Record<string, string> {
  return chosen ? { source, deviceName: chosen } : { source };
}

/** The arguments of the host's start_system_audio: the chosen output, or none for the default. */
export function callCaptureArgs(chosen: string | undefined = readCallOutputChoice()): Record<string, string> | undefined {
  return chosen ? { deviceName: chosen } : undefined;
}
