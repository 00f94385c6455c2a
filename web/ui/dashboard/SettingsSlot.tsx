// Holds the settings tab's place: the look, as the first dashboard offered it, until the settings tab
// with its problem reports replaces this file.

import { useState } from "react";
import { readThemeChoice, setThemeChoice, type ThemeChoice } from "../theme/theme";

const CHOICES: [ThemeChoice, string][] = [
  ["system", "System"],
  ["light", "Light"],
  ["dark", "Dark"],
];

export function SettingsSlot() {
  const [choice, setChoice] = useState<ThemeChoice>(() => readThemeChoice());
  return (
    <section className="tv-card tv-settings-slot">
      <label className="tv-label">
        Theme
        <select
          className="tv-input"
          value={choice}
          onChange={(event) => {
            const next = event.target.value as ThemeChoice;
            setChoice(next);
            setThemeChoice(next);
          }}
        >
          {CHOICES.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
    </section>
  );
}
