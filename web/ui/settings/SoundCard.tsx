// Settings' sound devices, in the desktop program: which microphone listening and the sound check use, and
// which output carries the call (where the meeting program plays it), each kept on this device. A chosen
// device that is unplugged stays the choice and is shown as not connected.

import { Mic, RefreshCw, Volume2 } from "lucide-react";
import { useCallback, useEffect, useState, type ReactNode } from "react";
import { invoke } from "../../core/bridge";
import { failureText } from "../../core/live/LiveSession";
import {
  readCallOutputChoice,
  readMicrophoneChoice,
  writeCallOutputChoice,
  writeMicrophoneChoice,
} from "../../core/listening/microphoneChoice";

interface AudioSetup {
  inputs: string[];
  defaultInput: string | null;
  outputs: string[];
  defaultOutput: string | null;
  systemAudio: boolean;
}

const names = (list: unknown): string[] =>
  Array.isArray(list) ? list.filter((name): name is string => typeof name === "string") : [];

function readSetup(answer: unknown): AudioSetup {
  const record = (answer ?? {}) as Record<string, unknown>;
  return {
    inputs: names(record.inputs),
    defaultInput: typeof record.default_input === "string" ? record.default_input : null,
    outputs: names(record.outputs),
    defaultOutput: typeof record.default_output === "string" ? record.default_output : null,
    systemAudio: record.system_audio === true,
  };
}

const DEFAULT_CHOICE = "";

interface DeviceChoiceProps {
  id: string;
  label: ReactNode;
  /** The devices on offer; undefined while they are being listed. */
  devices: string[] | undefined;
  defaultName: string | null;
  initial: string | undefined;
  store(name: string | undefined): void;
  missingNote: string;
}

function DeviceChoice({ id, label, devices, defaultName, initial, store, missingNote }: DeviceChoiceProps) {
  const [chosen, setChosen] = useState<string>(initial ?? DEFAULT_CHOICE);
  const choose = (name: string) => {
    setChosen(name);
    store(name === DEFAULT_CHOICE ? undefined : name);
  };
  const missing = devices !== undefined && chosen !== DEFAULT_CHOICE && !devices.includes(chosen);
  return (
    <>
      <label className="tv-label" htmlFor={id}>
        <span>{label}</span>
        <select
          id={id}
          className="tv-input"
          value={chosen}
          disabled={devices === undefined}
          aria-describedby={missing ? `${id}-missing` : undefined}
          onChange={(event) => choose(event.target.value)}
        >
          <option value={DEFAULT_CHOICE}>{defaultName ? `The system's default (${defaultName})` : "The system's default"}</option>
          {devices?.map((name) => (
            <option key={name} value={name}>
              {name}
            </option>
          ))}
          {missing && <option value={chosen}>{`${chosen} (not connected)`}</option>}
        </select>
      </label>
      {missing && (
        <p id={`${id}-missing`} className="tv-settings-note" role="note">
          {missingNote}
        </p>
      )}
    </>
  );
}

export function SoundCard() {
  const [setup, setSetup] = useState<AudioSetup>();
  const [error, setError] = useState("");

  const look = useCallback(() => {
    setError("");
    invoke<unknown>("audio_setup")
      .then((answer) => setSetup(readSetup(answer)))
      .catch((failure) => setError(failureText(failure)));
  }, []);
  useEffect(look, [look]);

  return (
    <section className="tv-card" aria-labelledby="settings-sound">
      <h2 id="settings-sound" className="tv-card-title">
        Sound
      </h2>
      <p className="tv-card-sub">What Torvel listens to during an interview on this computer</p>
      <div className="tv-settings-fields">
        <DeviceChoice
          id="settings-microphone"
          label={
            <>
              <Mic size={14} aria-hidden="true" /> Microphone
            </>
          }
          devices={setup?.inputs}
          defaultName={setup?.defaultInput ?? null}
          initial={readMicrophoneChoice()}
          store={writeMicrophoneChoice}
          missingNote="This microphone is not connected. Listening says so until it is back, or choose another."
        />
        <DeviceChoice
          id="settings-call-output"
          label={
            <>
              <Volume2 size={14} aria-hidden="true" /> The call's sound
            </>
          }
          devices={setup?.outputs}
          defaultName={setup?.defaultOutput ?? null}
          initial={readCallOutputChoice()}
          store={writeCallOutputChoice}
          missingNote="This output is not connected. Listening hears your microphone only until it is back, or choose another."
        />
        {setup && (
          <p className="tv-settings-note">
            {setup.systemAudio || setup.outputs.length > 0
              ? "Choose the output the meeting program plays the call on; Torvel hears the interviewer from there."
              : "The call's sound cannot be heard on this computer: Torvel hears your microphone only."}
          </p>
        )}
        {error !== "" && (
          <p className="tv-alert-error" role="alert">
            The sound devices could not be listed: {error}
          </p>
        )}
        <button type="button" className="tv-btn tv-btn-sm" onClick={look}>
          <RefreshCw size={14} aria-hidden="true" /> Look again
        </button>
      </div>
    </section>
  );
}
