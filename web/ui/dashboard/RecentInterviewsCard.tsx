import type { ServiceId, SessionRecord } from "../../core/service/records";
import { SessionListItem } from "./SessionListItem";

const SHOWN = 4;

export interface SessionListProps {
  sessions: readonly SessionRecord[];
  expanded: ServiceId | null;
  onToggle(id: ServiceId): void;
}

export function SessionList({ sessions, expanded, onToggle }: SessionListProps) {
  return (
    <ul className="tv-session-list">
      {sessions.map((session) => (
        <SessionListItem
          key={String(session.id)}
          session={session}
          expanded={expanded !== null && expanded === session.id}
          onToggle={() => onToggle(session.id)}
        />
      ))}
    </ul>
  );
}

export interface RecentInterviewsCardProps extends SessionListProps {
  onSeeAll(): void;
}

/** The newest four sessions beside the form, with the way to the whole history. */
export function RecentInterviewsCard({ sessions, expanded, onToggle, onSeeAll }: RecentInterviewsCardProps) {
  const shown = Math.min(SHOWN, sessions.length);
  return (
    <section className="tv-card tv-recent" aria-labelledby="tv-recent-title">
      <header className="tv-card-head">
        <div>
          <h2 id="tv-recent-title" className="tv-card-title">
            Recent interviews
          </h2>
          <p className="tv-card-sub">{shown > 1 ? `Your last ${shown} sessions` : shown === 1 ? "Your last session" : "Your last sessions"}</p>
        </div>
        {sessions.length > SHOWN ? (
          <button type="button" className="tv-btn tv-btn-sm" onClick={onSeeAll}>
            See all
          </button>
        ) : null}
      </header>
      {sessions.length === 0 ? (
        <p className="tv-empty">Your interviews will appear here.</p>
      ) : (
        <SessionList sessions={sessions.slice(0, SHOWN)} expanded={expanded} onToggle={onToggle} />
      )}
    </section>
  );
}
