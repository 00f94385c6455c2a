// The dashboard's settings tab: the look of every window, and the ways to get help.

import { BookOpen, Monitor, Moon, Sun, type LucideIcon } from "lucide-react";
import { useRef, useState, type KeyboardEvent } from "react";
import { readThemeChoice, setThemeChoice, type ThemeChoice } from "../theme/theme";
import { ReportProblemButton } from "./ReportProblemButton";
import "./settings.css";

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
}

export function SettingsTab({ onOpenGuide, initialChoice }: SettingsTabProps) {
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
