// The sound check card beside the new-interview form: ten seconds of listening with live meters, then
// what the service heard from the microphone (and the call), and the state of the stored voice sample.

import { AudioLines } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { isDesktopShell } from "../../core/bridge";
import {
  SOUND_LEVEL,
  defaultSoundCheckDeps,
  runBrowserSoundCheck,
  runDesktopSoundCheck,
  type BrowserMedia,
  type SoundCheckDeps,
  type SoundLevels,
} from "../../core/listening/soundTest";
import { friendlyError, hasVoiceSample } from "../../core/listening/voiceSample";
import "./soundcheck.css";

export type VoiceStatus = "" | "saved" | "new" | "short";

export const VOICE_TEXTS: Record<Exclude<VoiceStatus, "">, string> = {
  saved: "Torvel knows your voice. Run the check again to update it.",
  new: "Torvel saved your voice. It can now tell you apart from the interviewer, even with one microphone.",
  short: "Talk for at least 3 seconds so Torvel learns your voice and can tell you apart from the interviewer.",
};

export interface SoundCheckProps {
  language?: string;
  systemAudio: boolean;
  /** Tests replace the surroundings; the shell decides the variant otherwise. */
  desktop?: boolean;
  deps?: SoundCheckDeps;
  media?: BrowserMedia;
}

export interface Heard {
  mic: string;
  system?: string;
}

/** The check's one-line outcome: ready, or what is not heard. Undefined before a run or after a failed one. */
export function soundVerdict(heard: Heard | undefined, withCall: boolean, error: string): { ready: boolean; text: string } | undefined {
  if (heard === undefined || error !== "") return undefined;
  const mic = heard.mic.trim() !== "";
  const call = !withCall || (heard.system ?? "").trim() !== "";
  if (mic && call) return { ready: true, text: withCall ? "Ready: Torvel hears you and the call." : "Ready: Torvel hears you." };
  const missing = !mic && !call ? "you or the call" : !mic ? "your microphone" : "the call";
  return { ready: false, text: `Not ready: no words from ${missing}. Check the device and press Test again.` };
}

export function SoundCheck({ language, systemAudio, desktop = isDesktopShell, deps = defaultSoundCheckDeps, media }: SoundCheckProps) {
  const [running, setRunning] = useState(false);
  const [countdown, setCountdown] = useState(0);
  const [levels, setLevels] = useState<SoundLevels>({ mic: 0, system: 0 });
  const [heard, setHeard] = useState<Heard | undefined>(undefined);
  const [error, setError] = useState("");
  const [voice, setVoice] = useState<VoiceStatus>(() => (hasVoiceSample() ? "saved" : ""));
  const cleanup = useRef<(() => void) | undefined>(undefined);
  const mounted = useRef(true);
  const showCall = desktop && systemAudio;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      cleanup.current?.();
      cleanup.current = undefined;
    };
  }, []);

  async function run() {
    setError("");
    setHeard(undefined);
    setRunning(true);
    // Whatever the run reports after the card is gone is dropped.
    const callbacks = {
      countdown: (seconds: number) => mounted.current && setCountdown(seconds),
      levels: (next: SoundLevels) => mounted.current && setLevels(next),
      cleanup: (release: () => void) => {
        cleanup.current = release;
      },
    };
    try {
      const outcome = desktop
        ? await runDesktopSoundCheck(language || "en", systemAudio, callbacks, deps)
        : await runBrowserSoundCheck(language || "en", callbacks, deps, media);
      if (!mounted.current) return;
      setHeard({ mic: outcome.mic, system: outcome.system });
      if (outcome.voice === "new" || outcome.voice === "short") setVoice(outcome.voice);
      setError(outcome.error);
    } catch (failure) {
      if (mounted.current) setError(friendlyError(failure));
    } finally {
      cleanup.current?.();
      cleanup.current = undefined;
      if (mounted.current) {
        setRunning(false);
        setCountdown(0);
        setLevels({ mic: 0, system: 0 });
      }
    }
  }

  const label = running ? (countdown > 0 ? `Listening… ${countdown}` : "Checking…") : heard || error ? "Test again" : "Test";
  const verdict = running ? undefined : soundVerdict(heard, showCall, error);

  return (
    <section className="tv-card tv-soundcheck" aria-labelledby="tv-soundcheck-title">
      <header className="tv-card-head">
        <div className="tv-soundcheck-head">
          <span className="tv-soundcheck-icon" aria-hidden="true">
            <AudioLines size={18} />
          </span>
          <div>
            <h2 id="tv-soundcheck-title" className="tv-card-title">
              Sound check
            </h2>
            <p className="tv-card-sub">
              {showCall ? "Talk for a few seconds, then play a video with speech" : "Talk for a few seconds"}. The check
              takes 10 seconds.
            </p>
          </div>
        </div>
        <button type="button" className="tv-btn tv-btn-outline tv-btn-sm" disabled={running} onClick={() => void run()}>
          {label}
        </button>
      </header>
      <LevelMeterRow label="Your microphone" level={levels.mic} heard={heard?.mic} />
      {showCall ? <LevelMeterRow label="The call (interviewer)" level={levels.system} heard={heard?.system} /> : null}
      {desktop && voice !== "" ? (
        <p className={voice === "short" ? "tv-soundcheck-voice warn" : "tv-soundcheck-voice"} data-testid="voice-status">
          {VOICE_TEXTS[voice]}
        </p>
      ) : null}
      {verdict ? (
        <p className={verdict.ready ? "tv-soundcheck-verdict ready" : "tv-soundcheck-verdict"} role="status">
          {verdict.text}
        </p>
      ) : null}
      {error !== "" ? (
        <p className="tv-soundcheck-error" role="alert">
          {error}
        </p>
      ) : null}
    </section>
  );
}

export function LevelMeterRow({ label, level, heard }: { label: string; level: number; heard?: string }) {
  const percent = Math.round(Math.max(0, Math.min(1, level)) * 100);
  return (
    <div className="tv-meter-row">
      <div className="tv-meter-row-head">
        <span>{label}</span>
        <span className={level > SOUND_LEVEL ? "tv-meter-state on" : "tv-meter-state"}>
          {level > SOUND_LEVEL ? "Hearing sound" : "Quiet"}
        </span>
      </div>
      <div className="tv-meter-bar" role="meter" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <span style={{ width: `${percent}%` }} />
      </div>
      {heard === undefined ? null : heard !== "" ? (
        <p className="tv-meter-heard">Torvel heard: “{heard}”</p>
      ) : (
        <p className="tv-meter-heard muted">No words heard. Check the device and try again.</p>
      )}
    </div>
  );
}
