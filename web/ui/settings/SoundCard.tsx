// Settings' sound devices, in the desktop program: which microphone listening and the sound check use
// (kept on this device), and whether the call's sound can be heard at all. The call is heard from the
// system's default output, where the meeting program plays it.

import { Mic, RefreshCw } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
import { invoke } from "../../core/bridge";
import { failureText } from "../../core/live/LiveSession";
import { readMicrophoneChoice, writeMicrophoneChoice } from "../../core/listening/microphoneChoice";

interface AudioSetup {
  inputs: string[];
  defaultInput: string | null;
  systemAudio: boolean;
}

function readSetup(answer: unknown): AudioSetup {
  const record = (answer ?? {}) as { inputs?: unknown; default_input?: unknown; system_audio?: unknown };
  const inputs = Array.isArray(record.inputs) ? record.inputs.filter((name): name is string => typeof name === "string") : [];
  return {
    inputs,
    defaultInput: typeof record.default_input === "string" ? record.default_input : null,
    systemAudio: record.system_audio === true,
  };
}

const DEFAULT_CHOICE = "";

export function SoundCard() {
  const [setup, setSetup] = useState<AudioSetup>();
  const [error, setError] = useState("");
  const [chosen, setChosen] = useState<string>(() => readMicrophoneChoice() ?? DEFAULT_CHOICE);

  const look = useCallback(() => {
    setError("");
    invoke<unknown>("audio_setup")
      .then((answer) => setSetup(readSetup(answer)))
      .catch((failure) => setError(failureText(failure)));
  }, []);
  useEffect(look, [look]);

  function choose(name: string) {
    setChosen(name);
    writeMicrophoneChoice(name === DEFAULT_CHOICE ? undefined : name);
  }

  const missing = setup !== undefined && chosen !== DEFAULT_CHOICE && !setup.inputs.includes(chosen);

  return (
    <section className="tv-card" aria-labelledby="settings-sound">
      <h2 id="settings-sound" className="tv-card-title">
        Sound
      </h2>
      <p className="tv-card-sub">What Torvel listens to during an interview on this computer</p>
      <div className="tv-settings-fields">
        <label className="tv-label" htmlFor="settings-microphone">
          <span>
            <Mic size={14} aria-hidden="true" /> Microphone
          </span>
          <select
            id="settings-microphone"
            className="tv-input"
            value={chosen}
            disabled={setup === undefined}
            aria-describedby={missing ? "settings-microphone-missing" : undefined}
            onChange={(event) => choose(event.target.value)}
          >
            <option value={DEFAULT_CHOICE}>
              {setup?.defaultInput ? `The system's default (${setup.defaultInput})` : "The system's default"}
            </option>
            {setup?.inputs.map((name) => (
              <option key={name} value={name}>
                {name}
              </option>
            ))}
            {missing && <option value={chosen}>{`${chosen} (not connected)`}</option>}
          </select>
        </label>
        {missing && (
          <p id="settings-microphone-missing" className="tv-settings-note" role="note">
            This microphone is not connected. Listening says so until it is back, or choose another.
          </p>
        )}
        {setup && (
          <p className="tv-settings-note">
            {setup.systemAudio
              ? "The call is heard from your computer's sound output, where the meeting program plays it."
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
