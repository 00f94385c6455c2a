import { Search } from "lucide-react";
import type { ServiceId, SessionRecord } from "../../core/service/records";
import { SessionList } from "./RecentInterviewsCard";
import { matchesSearch } from "./sessions";

export interface HistoryTabProps {
  sessions: readonly SessionRecord[];
  /** false until the first load of the sessions has settled; nothing is called empty before then. */
  loaded: boolean;
  search: string;
  onSearch(text: string): void;
  expanded: ServiceId | null;
  onToggle(id: ServiceId): void;
  onStartFirst(): void;
}

/** Every session the service lists, found by title, company, role or the language's name. */
export function HistoryTab({ sessions, loaded, search, onSearch, expanded, onToggle, onStartFirst }: HistoryTabProps) {
  if (sessions.length === 0 && !loaded) {
    return (
      <section className="tv-card tv-history" aria-busy="true">
        <p className="tv-empty">Loading your interviews…</p>
      </section>
    );
  }
  if (sessions.length === 0) {
    return (
      <section className="tv-card tv-history">
        <div className="tv-empty tv-empty-block">
          <p>No interviews yet.</p>
          <button type="button" className="tv-btn tv-btn-primary" onClick={onStartFirst}>
            Start your first interview
          </button>
        </div>
      </section>
    );
  }

  const matching = sessions.filter((session) => matchesSearch(session, search));
  return (
    <section className="tv-card tv-history">
      <label className="tv-search">
        <Search size={16} aria-hidden="true" className="tv-search-icon" />
        <input
          type="search"
          className="tv-input"
          placeholder="Search by name, company, role or language"
          aria-label="Search interviews"
          value={search}
          onChange={(event) => onSearch(event.target.value)}
        />
      </label>
      {matching.length === 0 ? (
        <div className="tv-empty tv-empty-block">
          <Search size={22} aria-hidden="true" />
          <p className="tv-no-match">No interview matches “{search}”.</p>
        </div>
      ) : (
        <SessionList sessions={matching} expanded={expanded} onToggle={onToggle} />
      )}
    </section>
  );
}
