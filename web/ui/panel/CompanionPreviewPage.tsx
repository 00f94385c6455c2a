// A phone-sized preview of a companion view of a session ("/session/:id/mobile"), in two looks. It only
// reads the session every 2 s (also while hidden) and keeps what it has seen: lines and answers are
// added by id and never updated.

import { ChevronLeft, Code, House, ListChecks, Mic, ScrollText, Settings, Sparkles } from "lucide-react";
import { useEffect, useState } from "react";
import { Link, useParams } from "react-router-dom";
import { timeOf } from "../../core/live/merge";
import { serviceRequest } from "../../core/service/client";
import type { AnswerRecord, ServiceId, SessionDetail, TranscriptLine } from "../../core/service/records";
import { hoursMinutes, hoursMinutesSeconds, removeFences } from "./fences";
import "./panel.css";

export const COMPANION_POLL_MS = 2000;

export type CompanionLook = "ios" | "android";
type NavItem = "home" | "transcripts" | "actions" | "settings";

interface CompanionData {
  transcripts: TranscriptLine[];
  answers: AnswerRecord[];
  title: string;
  status: string;
}

function listOf<T>(value: unknown): T[] {
  return Array.isArray(value) ? (value as T[]) : [];
}

/** Adds what the read brought that is not held yet; never updates what is held. */
export function mergeCompanion(held: CompanionData, detail: SessionDetail, now = Date.now()): CompanionData {
  const lineIds = new Set<ServiceId>(held.transcripts.map((line) => line.id));
  const newLines = listOf<TranscriptLine>(detail.transcripts).filter((line) => {
    if (lineIds.has(line.id)) return false;
    lineIds.add(line.id);
    return true;
  });
  const answerIds = new Set<ServiceId>(held.answers.map((answer) => answer.id));
  const newAnswers = listOf<AnswerRecord>(detail.answers)
    .filter((answer) => {
      if (answerIds.has(answer.id)) return false;
      answerIds.add(answer.id);
      return true;
    })
    .map((answer, index) => ({ answer, index, time: timeOf(answer.created_at, now) }))
    .sort((a, b) => b.time - a.time || a.index - b.index)
    .map((entry) => entry.answer);
  const session = detail.session;
  const closed = session?.closed_at !== null && session?.closed_at !== undefined && session?.closed_at !== "";
  return {
    transcripts: newLines.length > 0 ? [...held.transcripts, ...newLines] : held.transcripts,
    answers: newAnswers.length > 0 ? [...newAnswers, ...held.answers] : held.answers,
    title: typeof session?.title === "string" ? session.title : "",
    status: closed ? "Session ended" : "SYNCING",
  };
}

function useCompanionReads(sessionId: string): CompanionData {
  const [data, setData] = useState<CompanionData>({ transcripts: [], answers: [], title: "", status: "Syncing..." });
  useEffect(() => {
    let closed = false;
    const read = async () => {
      try {
        const detail = await serviceRequest<SessionDetail>(`/api/sessions/${sessionId}`);
        if (!closed) setData((held) => mergeCompanion(held, detail ?? ({} as SessionDetail)));
      } catch {
        if (!closed) setData((held) => ({ ...held, status: "Sync error" }));
      }
    };
    void read();
    const timer = setInterval(() => void read(), COMPANION_POLL_MS);
    return () => {
      closed = true;
      clearInterval(timer);
    };
  }, [sessionId]);
  return data;
}

export function CompanionPreviewPage() {
  const { id = "" } = useParams();
  const data = useCompanionReads(id);
  const [look, setLook] = useState<CompanionLook>("ios");
  return (
    <main className="tv-page tv-companion">
      <div className="tv-companion-looks">
        <button
          type="button"
          className={look === "ios" ? "tv-btn tv-btn-sm active" : "tv-btn tv-btn-sm"}
          aria-pressed={look === "ios"}
          onClick={() => setLook("ios")}
        >
          iOS Companion View
        </button>
        <button
          type="button"
          className={look === "android" ? "tv-btn tv-btn-sm active" : "tv-btn tv-btn-sm"}
          aria-pressed={look === "android"}
          onClick={() => setLook("android")}
        >
          Android Live View
        </button>
      </div>
      <div className={`tv-phone ${look}`} data-look={look}>
        {look === "ios" ? <IosLook data={data} /> : <AndroidLook data={data} />}
      </div>
    </main>
  );
}

function IosLook({ data }: { data: CompanionData }) {
  const newest = data.answers[0];
  return (
    <div className="tv-ios">
      <div className="tv-ios-capsule">
        <Mic size={13} className="tv-ios-mic" aria-hidden="true" />
        <span data-testid="companion-status">{data.status}</span>
      </div>
      <header className="tv-ios-header">
        <Link to="/dashboard" aria-label="Back to the dashboard" className="tv-ios-icon">
          <ChevronLeft size={20} aria-hidden="true" />
        </Link>
        <h1 className="tv-ios-brand">Torvel Vuredizar AI</h1>
        <span className="tv-ios-icon" aria-hidden="true">
          <Settings size={18} />
        </span>
      </header>
      <section className="tv-ios-card">
        <h2>Current Session Details</h2>
        <p>{data.title}</p>
      </section>
      <section>
        <h2 className="tv-ios-section">AI Live Suggestions</h2>
        <div className="tv-ios-card">
          <h3>
            <Sparkles size={14} aria-hidden="true" /> AI Suggestion
          </h3>
          {newest === undefined ? (
            <p className="tv-ios-waiting">Waiting for the interviewer's question...</p>
          ) : (
            <>
              <p className="tv-ios-q">Q: "{String(newest.question ?? "")}"</p>
              <p className="tv-ios-answer">{removeFences(String(newest.answer ?? ""))}</p>
            </>
          )}
        </div>
      </section>
      <section>
        <h2 className="tv-ios-section">Real-time Transcript Logs</h2>
        <div className="tv-ios-logs">
          {data.transcripts.length === 0 ? (
            <p className="tv-ios-waiting">No speech logs yet.</p>
          ) : (
            data.transcripts.map((line) => {
              const interviewer = line.speaker === "interviewer";
              return (
                <p key={line.id} className="tv-ios-log">
                  [{hoursMinutes(line.created_at)}]{" "}
                  <b className={interviewer ? "interviewer" : "candidate"}>{interviewer ? "Interviewer" : "Candidate"}:</b>{" "}
                  {String(line.message ?? "")}
                </p>
              );
            })
          )}
        </div>
      </section>
    </div>
  );
}

const NAV: Array<{ key: NavItem; label: string; Icon: typeof House }> = [
  { key: "home", label: "Home", Icon: House },
  { key: "transcripts", label: "Transcripts", Icon: ScrollText },
  { key: "actions", label: "Action Items", Icon: ListChecks },
  { key: "settings", label: "Settings", Icon: Settings },
];

function AndroidLook({ data }: { data: CompanionData }) {
  const [selected, setSelected] = useState<NavItem>("home");
  const recent = data.transcripts.slice(-3);
  return (
    <div className="tv-android">
      <h1 className="tv-android-header">Torvel: Live Audio</h1>
      <div className="tv-android-wave" aria-hidden="true">
        {[0, 1, 2, 3, 4].map((bar) => (
          <span key={bar} />
        ))}
      </div>
      <section>
        <h2 className="tv-android-section">Active Conversation</h2>
        {recent.length === 0 ? (
          <p className="tv-android-muted">Awaiting live transcripts...</p>
        ) : (
          recent.map((line) => {
            const interviewer = line.speaker === "interviewer";
            return (
              <article key={line.id} className={`tv-android-line ${interviewer ? "interviewer" : "candidate"}`}>
                <header>
                  {interviewer ? "Mira Ellwood" : "You"} • {hoursMinutesSeconds(line.created_at)}
                </header>
                <p>{String(line.message ?? "")}</p>
              </article>
            );
          })
        )}
      </section>
      <section>
        <h2 className="tv-android-section">Copilot Suggestion Cards</h2>
        {data.answers.length === 0 ? (
          <article className="tv-android-card">
            <h3>No Live Suggestion</h3>
            <p>Waiting for interviewer audio stream...</p>
          </article>
        ) : (
          data.answers.map((answer) => {
            const text = String(answer.answer ?? "");
            const code = text.includes("```");
            return (
              <article key={answer.id} className="tv-android-card">
                <h3>
                  {code && <Code size={14} aria-hidden="true" />}
                  {code ? "Code Suggestion" : "Behavioral pitch"}
                </h3>
                <p className="tv-android-clamp">{removeFences(text)}</p>
              </article>
            );
          })
        )}
      </section>
      <nav className="tv-android-nav" aria-label="Companion">
        {NAV.map(({ key, label, Icon }) => (
          <button
            key={key}
            type="button"
            className={selected === key ? "active" : undefined}
            aria-pressed={selected === key}
            onClick={() => setSelected(key)}
          >
            <Icon size={18} aria-hidden="true" />
            {label}
          </button>
        ))}
      </nav>
    </div>
  );
}
