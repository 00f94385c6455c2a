// The dashboard's settings tab: the look of every window, new interviews' defaults, the sound devices
// (in the desktop program), the account, and the ways to get help.

import { BookOpen, LogOut, Monitor, Moon, Sun, Trash2, type LucideIcon } from "lucide-react";
import { useRef, useState, type FormEvent, type KeyboardEvent } from "react";
import { serviceRequest } from "../../core/service/client";
import { ConfirmDialog } from "../shell/ConfirmDialog";
import { readThemeChoice, setThemeChoice, type ThemeChoice } from "../theme/theme";
import { readInterviewDefaults, writeInterviewDefaults, type InterviewDefaults } from "./interviewDefaults";
import { ReportProblemButton } from "./ReportProblemButton";
import { SoundCard } from "./SoundCard";
import { isDesktopShell } from "../../core/bridge";
import "./settings.css";
import { InterviewTypeOptions, LanguageOptions } from "../dashboard/interviewChoices";

const THEMES: { id: ThemeChoice; icon: LucideIcon; name: string; line: string }[] = [
  { id: "system", icon: Monitor, name: "System", line: "Follows your computer" },
  { id: "light", icon: Sun, name: "Light", line: "Bright and clear" },
  { id: "dark", icon: Moon, name: "Dark", line: "Easy on the eyes" },
];

export interface SettingsTabProps {
  /** Switches the dashboard to its guide tab. */
  onOpenGuide(): void;
  /** The choice to mark at first; the stored choice when absent. */
  initialChoice?: ThemeChoice;
  /** Told when the new-interview defaults change, so a form on show can follow them. */
  onDefaultsChange?(defaults: InterviewDefaults): void;
  /** The signed-in account, shown with its sign-out and its deletion. */
  account?: { email: string; onSignOut(notice?: string): void };
}

function DefaultsCard({ onChange }: { onChange?(defaults: InterviewDefaults): void }) {
  const [defaults, setDefaults] = useState<InterviewDefaults>(() => readInterviewDefaults());
  const change = (patch: Partial<InterviewDefaults>) => {
    const next = { ...defaults, ...patch };
    setDefaults(next);
    writeInterviewDefaults(next);
    onChange?.(next);
  };
  return (
    <section className="tv-card" aria-labelledby="settings-defaults">
      <h2 id="settings-defaults" className="tv-card-title">
        New interviews
      </h2>
      <p className="tv-card-sub">What the new-interview form starts with on this device</p>
      <div className="tv-settings-fields">
        <label className="tv-label" htmlFor="default-lang">
          Language
          <select id="default-lang" className="tv-input" value={defaults.lang} onChange={(event) => change({ lang: event.target.value })}>
            <LanguageOptions />
          </select>
        </label>
        <label className="tv-label" htmlFor="default-mode">
          Interview type
          <select
            id="default-mode"
            className="tv-input"
            value={defaults.mode}
            onChange={(event) => change({ mode: event.target.value === "coding" ? "coding" : "non-coding" })}
          >
            <InterviewTypeOptions />
          </select>
        </label>
        <label className="tv-switch-option">
          <input
            type="checkbox"
            role="switch"
            className="tv-switch"
            checked={defaults.autoAnswer}
            onChange={(event) => change({ autoAnswer: event.target.checked })}
          />
          <span>
            <b>Auto-Answer</b>
            <small>Answer each question as it is asked</small>
          </span>
        </label>
      </div>
    </section>
  );
}

export const ACCOUNT_DELETED = "Your account and everything kept with it were deleted.";

/**
 * Deleting the account asks for its password: the service refuses without it, and a wrong one leaves
 * everything as it was. Success signs out on this device too.
 */
function DeleteAccountDialog({ onCancel, onDeleted }: { onCancel(): void; onDeleted(): void }) {
  const [password, setPassword] = useState("");
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState("");
  const remove = async (event?: FormEvent) => {
    event?.preventDefault();
    if (busy) return; // a double click sends one request
    if (password === "") {
      setError("Enter your password to delete your account.");
      return;
    }
    setBusy(true);
    setError("");
    try {
      await serviceRequest("/api/auth/me", { method: "DELETE", body: { password } });
      onDeleted();
    } catch (failure) {
      setError(failure instanceof Error && failure.message ? failure.message : "Your account could not be deleted. Try again.");
      setBusy(false);
    }
  };
  return (
    <ConfirmDialog
      title="Delete your account?"
      cancelLabel="Keep my account"
      confirmLabel={busy ? "Deleting…" : "Delete account"}
      danger
      busy={busy}
      onCancel={onCancel}
      onConfirm={() => void remove()}
    >
      <p>
        This deletes your account and everything kept with it: CVs, documents, interviews with their transcripts
        and answers, and problem reports. It cannot be undone.
      </p>
      <form className="tv-settings-fields" onSubmit={(event) => void remove(event)}>
        <label className="tv-label" htmlFor="delete-account-password">
          Password
          <input
            id="delete-account-password"
            className="tv-input"
            type="password"
            autoComplete="current-password"
            value={password}
            onChange={(event) => setPassword(event.target.value)}
          />
        </label>
      </form>
      {error ? (
        <p className="tv-alert-error" role="alert">
          {error}
        </p>
      ) : null}
    </ConfirmDialog>
  );
}

function AccountCard({ email, onSignOut }: { email: string; onSignOut(notice?: string): void }) {
  const [deleting, setDeleting] = useState(false);
  return (
    <section className="tv-card" aria-labelledby="settings-account">
      <h2 id="settings-account" className="tv-card-title">
        Account
      </h2>
      <p className="tv-card-sub">Your Veridane account on this device</p>
      <div className="tv-settings-row">
        <div>
          <b>{email || "Signed in"}</b>
          <p>Your CVs, documents and interviews are kept with this account.</p>
        </div>
        <button type="button" className="tv-btn tv-btn-sm" onClick={() => onSignOut()}>
          <LogOut size={14} aria-hidden="true" /> Sign out
        </button>
      </div>
      <div className="tv-settings-row">
        <div>
          <b>Delete account</b>
          <p>Deletes the account with its CVs, documents and interviews, for good.</p>
        </div>
        <button type="button" className="tv-btn tv-btn-sm" onClick={() => setDeleting(true)}>
          <Trash2 size={14} aria-hidden="true" /> Delete account…
        </button>
      </div>
      {deleting ? (
        <DeleteAccountDialog onCancel={() => setDeleting(false)} onDeleted={() => onSignOut(ACCOUNT_DELETED)} />
      ) : null}
    </section>
  );
}

export function SettingsTab({ onOpenGuide, initialChoice, onDefaultsChange, account }: SettingsTabProps) {
  const [choice, setChoice] = useState<ThemeChoice>(() => initialChoice ?? readThemeChoice());

  const group = useRef<HTMLDivElement>(null);

  function choose(next: ThemeChoice) {
    setChoice(next);
    setThemeChoice(next);
  }

  // A radio group moves its choice with the arrow keys and is one stop for Tab.
  function onKeyDown(event: KeyboardEvent<HTMLDivElement>) {
    const step = { ArrowRight: 1, ArrowDown: 1, ArrowLeft: -1, ArrowUp: -1 }[event.key];
    if (!step) return;
    event.preventDefault();
    const index = THEMES.findIndex((theme) => theme.id === choice);
    const next = THEMES[(index + step + THEMES.length) % THEMES.length].id;
    choose(next);
    group.current?.querySelector<HTMLElement>(`[data-theme-choice="${next}"]`)?.focus();
  }

  return (
    <div className="tv-settings">
      <section className="tv-card" aria-labelledby="settings-appearance">
        <h2 id="settings-appearance" className="tv-card-title">
          Appearance
        </h2>
        <p className="tv-card-sub">Applies to every Torvel window on this device</p>
        <div className="tv-theme-tiles" role="radiogroup" aria-label="Theme" ref={group} onKeyDown={onKeyDown}>
          {THEMES.map(({ id, icon: Icon, name, line }) => (
            <button
              key={id}
              type="button"
              role="radio"
              aria-checked={choice === id}
              tabIndex={choice === id ? 0 : -1}
              className={choice === id ? "tv-theme-tile active" : "tv-theme-tile"}
              data-theme-choice={id}
              onClick={() => choose(id)}
            >
              <Icon size={22} aria-hidden="true" />
              <b>{name}</b>
              <span>{line}</span>
            </button>
          ))}
        </div>
      </section>

      <DefaultsCard onChange={onDefaultsChange} />
      {isDesktopShell ? <SoundCard /> : null}
      {account ? <AccountCard email={account.email} onSignOut={account.onSignOut} /> : null}

      <section className="tv-card" aria-labelledby="settings-help">
        <h2 id="settings-help" className="tv-card-title">
          Help and feedback
        </h2>
        <p className="tv-card-sub">Something not working? Tell us.</p>
        <div className="tv-settings-row">
          <div>
            <b>Report a problem</b>
            <p>Sends a screenshot and your note to the Torvel team</p>
          </div>
          <ReportProblemButton page="Dashboard · Settings" label="Report" />
        </div>
        <div className="tv-settings-row">
          <div>
            <b>How to use Torvel</b>
            <p>Every step, with screenshots</p>
          </div>
          <button type="button" className="tv-btn tv-btn-sm" onClick={onOpenGuide}>
            <BookOpen size={14} aria-hidden="true" /> Open
          </button>
        </div>
      </section>
    </div>
  );
}
