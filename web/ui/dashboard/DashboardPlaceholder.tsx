// Stands in for the dashboard until its own screen lands: who is signed in, the look, and sign-out.

import { useState } from "react";
import { useAccount } from "../shell/AccountContext";
import { ThemedLogo } from "../theme/ThemedLogo";
import { readThemeChoice, setThemeChoice, type ThemeChoice } from "../theme/theme";

const CHOICES: [ThemeChoice, string][] = [
  ["system", "System"],
  ["light", "Light"],
  ["dark", "Dark"],
];

export function DashboardPlaceholder() {
  const { user, logout } = useAccount();
  const [choice, setChoice] = useState<ThemeChoice>(() => readThemeChoice());

  return (
    <main className="tv-page tv-shell tv-dashboard-placeholder">
      <section className="tv-card tv-card-accent">
        <header className="tv-dashboard-head">
          <ThemedLogo size={40} alt="Torvel" />
          <div>
            <h1>Dashboard</h1>
            <p className="tv-muted">
              Signed in as <b data-testid="user-email">{user?.email ?? "your Veridane account"}</b>.
            </p>
          </div>
        </header>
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
        <button type="button" className="tv-btn tv-btn-danger" onClick={logout}>
          Sign out
        </button>
      </section>
    </main>
  );
}
