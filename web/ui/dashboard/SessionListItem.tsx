import { ArrowRight, FileText } from "lucide-react";
import { useNavigate } from "react-router-dom";
import type { SessionRecord } from "../../core/service/records";
import { SummarySectionBody } from "../history/SummarySectionBody";
import { summarySections } from "../history/summaryText";
import { languageName } from "./languages";
import { formatDay, isOpenSession } from "./sessions";

export interface SessionListItemProps {
  session: SessionRecord;
  /** This row's summary is the one unfolded on the screen. */
  expanded: boolean;
  onToggle(): void;
}

/** One session: title, a line of details, and either the way back into it or its written summary. */
export function SessionListItem({ session, expanded, onToggle }: SessionListItemProps) {
  const navigate = useNavigate();
  const open = isOpenSession(session);
  const summary = session.summary_notes;
  const summaryId = `tv-summary-${String(session.id)}`;
  const day = formatDay(session.created_at);
  const details = [day, session.mode === "coding" ? "Coding" : "Behavioural", languageName(session.language)];

  return (
    <li className="tv-session-item">
      <div className="tv-session-row">
        <div className="tv-session-main">
          <div className="tv-session-title" title={session.title}>
            {session.title}
          </div>
          <div className="tv-session-details">
            {open ? <span className="tv-session-open">● Open</span> : <span>Ended</span>}
            {details.map((detail, index) => (detail ? <span key={index}>{detail}</span> : null))}
          </div>
        </div>
        {open ? (
          <button
            type="button"
            className="tv-btn tv-btn-outline tv-btn-sm"
            onClick={() => navigate(`/session/${String(session.id)}`)}
          >
            Rejoin <ArrowRight size={14} aria-hidden="true" />
          </button>
        ) : (
          <div className="tv-session-buttons">
            <button
              type="button"
              className="tv-btn tv-btn-sm"
              disabled={!summary}
              aria-expanded={expanded && !!summary}
              aria-controls={expanded && summary ? summaryId : undefined}
              onClick={onToggle}
            >
              {expanded && summary ? "Hide" : "Summary"}
            </button>
            <button
              type="button"
              className="tv-btn tv-btn-sm tv-btn-outline"
              aria-label={`Open ${session.title}`}
              title="The summary, the questions with their answers, and the conversation"
              onClick={() => navigate(`/history/${encodeURIComponent(String(session.id))}`)}
            >
              <FileText size={14} aria-hidden="true" /> Open
            </button>
          </div>
        )}
      </div>
      {!open && expanded && summary ? (
        <div className="tv-session-summary" id={summaryId}>
          {summarySections(summary).map((section, index) => (
            <div key={index}>
              {section.heading ? <b className="tv-session-summary-heading">{section.heading}</b> : null}
              <SummarySectionBody section={section} />
            </div>
          ))}
        </div>
      ) : null}
    </li>
  );
}
