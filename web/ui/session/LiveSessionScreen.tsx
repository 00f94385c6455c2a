// The screen of a running interview ("/session/:id"). Everything it does is the engine's; this file only
// shows the engine's state and offers its operations, with the words and rules of the live screen.

import { ArrowLeft, Camera, CircleStop, Keyboard, Mic, PictureInPicture2, SendHorizontal, X } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type FormEvent, type RefObject } from "react";
import { Link, useParams } from "react-router-dom";
import { answeredQuestions, type LiveSession, type LiveSessionDeps, type LiveState } from "../../core/live/LiveSession";
import { limitMinutes } from "../../core/live/clock";
import { BROWSER_HEARING_NOTE } from "../../core/listening/recognitionErrors";
import type { AnswerRecord, TranscriptLine } from "../../core/service/records";
import { HelpButton } from "../guide/HelpButton";
import { LiveOptionsMenu } from "./LiveOptionsMenu";
import { ReportProblemButton } from "../settings/ReportProblemButton";
import { ConfirmDialog } from "../shell/ConfirmDialog";
import { ThemedLogo } from "../theme/ThemedLogo";
import { AnswerCard } from "./AnswerCard";
import { blocksOf, sameItems } from "./blocks";
import { autoAnswerOn, extensionOffered, keptNotice, remainingSeconds, statusPill, subtitle } from "./derive";
import { formatClock } from "./formatClock";
import { useLiveValue, useLiveSession, type ScreenState } from "./useLiveSession";
import "./live.css";

export type LiveTab = "answers" | "conversation";

export interface LiveSessionScreenProps {
  /** Replaces parts of the engine's surroundings (tests, and the listening half once it is wired). */
  engineDeps?: Partial<LiveSessionDeps>;
}

export function LiveSessionScreen({ engineDeps }: LiveSessionScreenProps) {
  const { id = "" } = useParams();
  const { engine, state } = useLiveSession(id, engineDeps);
  if (!engine || !state || !state.session) {
    return (
      <main className="tv-page tv-live-loading">
        <p className="tv-muted">{state?.loadError || "Opening your interview…"}</p>
      </main>
    );
  }
  return <LiveSessionView engine={engine} state={state} />;
}

// One formatter for every line: building one per call costs more than the rest of a line's drawing.
let timeFormat: Intl.DateTimeFormat | undefined;

/** Local time of a line, 2-digit hour and minute; a line without a time shows the current time. */
function lineTime(createdAt: unknown): string {
  const parsed = typeof createdAt === "string" ? Date.parse(createdAt) : NaN;
  timeFormat ??= new Intl.DateTimeFormat(undefined, { hour: "2-digit", minute: "2-digit" });
  return timeFormat.format(Number.isNaN(parsed) ? Date.now() : parsed);
}

export function LiveSessionView({ engine, state }: { engine: LiveSession; state: ScreenState }) {
  const [tab, setTab] = useState<LiveTab>("answers");
  // Counts presses on the narrow window's "Type a question" hint; each one focuses the question box
  // once the Conversation tab, which holds it, is shown.
  const [askRequests, setAskRequests] = useState(0);
  const work = useRef<HTMLDivElement>(null);
  useEffect(() => {
    if (askRequests > 0) work.current?.querySelector<HTMLInputElement>(".tv-live-composer input")?.focus();
  }, [askRequests]);
  const session = state.session!;
  const desktop = engine.desktop;
  const autoOn = autoAnswerOn(session);
  const pill = statusPill(state, desktop);

  const optionsSummary = [
    `Auto-Answer ${autoOn ? "on" : "off"}`,
    desktop ? `${state.hidden && state.canExcludeFromCapture !== false ? "hidden from" : "visible in"} screen share` : "",
  ]
    .filter(Boolean)
    .join(", ");

  return (
    <main className="tv-page tv-live" id="tv-live-main">
      <a className="tv-skip-link" href="#tv-live-work">
        Skip to the answers
      </a>
      <header className="tv-live-top">
        <div className="tv-live-left">
          <Link to="/dashboard" className="tv-btn tv-btn-icon tv-btn-sm" title="Back to Torvel home" aria-label="Back to Torvel home">
            <ArrowLeft size={16} aria-hidden="true" />
          </Link>
          <span className="tv-live-logo">
            <ThemedLogo size={30} />
          </span>
          <div className="tv-live-name">
            <h1 className="tv-live-title" title={session.title}>
              {session.title}
            </h1>
            <span className="tv-live-subtitle">{subtitle(session)}</span>
          </div>
          <span className={`tv-pill tv-live-status ${pill.style}`} data-testid="status-pill">
            {pill.style !== "live" && <span className="tv-live-dot" aria-hidden="true" />}
            {pill.text}
          </span>
        </div>

        <SessionClock engine={engine} />

        <div className="tv-live-right">
          <ClockPill engine={engine} />
          {desktop && state.listening && (
            <div className="tv-live-meters" role="group" aria-label="Sound levels">
              {state.hearingCall && <Meter engine={engine} label="Call" source="system" />}
              <Meter engine={engine} label="Mic" source="mic" />
            </div>
          )}
          <ExtendButton engine={engine} />
          <button
            type="button"
            className={state.listening ? "tv-btn tv-btn-sm tv-btn-live" : "tv-btn tv-btn-sm tv-btn-primary"}
            disabled={state.startingListening || (state.ended && !state.listening)}
            onClick={() => void engine.toggleListening()}
          >
            {state.listening ? <CircleStop size={16} aria-hidden="true" /> : <Mic size={16} aria-hidden="true" />}
            {state.listening ? "Stop listening" : state.startingListening ? "Starting…" : "Start listening"}
          </button>
          <button
            type="button"
            className="tv-btn tv-btn-sm"
            title="Torvel reads a coding problem or a question on your screen and answers it"
            aria-label={state.screenshotBusy ? "Reading screen…" : "Screenshot"}
            disabled={state.ended || state.screenshotBusy}
            onClick={() => void engine.takeScreenshot()}
          >
            <Camera size={16} aria-hidden="true" />
            <span className="tv-live-wide-label">{state.screenshotBusy ? "Reading screen…" : "Screenshot"}</span>
          </button>
          {desktop && (
            <button
              type="button"
              className={state.panelOpen ? "tv-btn tv-btn-sm on" : "tv-btn tv-btn-sm"}
              title={
                state.panelOpen
                  ? "Close the floating panel"
                  : "Small window with the latest answer, always on top of the meeting"
              }
              aria-label={state.panelOpen ? "Close panel" : "Floating panel"}
              aria-pressed={state.panelOpen}
              onClick={() => void engine.togglePanel()}
            >
              <PictureInPicture2 size={16} aria-hidden="true" />
              <span className="tv-live-wide-label">{state.panelOpen ? "Close panel" : "Floating panel"}</span>
            </button>
          )}
          <LiveOptionsMenu summary={optionsSummary}>
            <label className="tv-live-switch" title="Answer each question as soon as it is heard">
              <input
                type="checkbox"
                role="switch"
                className="tv-switch"
                checked={autoOn}
                disabled={state.ended}
                onChange={(event) => void engine.setAutoAnswer(event.target.checked)}
              />
              Auto-Answer
            </label>
            {desktop && <HiddenSwitch engine={engine} hidden={state.hidden} supported={state.canExcludeFromCapture} />}
            {!desktop && (
              <>
                <label className="tv-live-microle">
                  This microphone hears
                  <select
                    className="tv-input"
                    value={state.micRole}
                    onChange={(event) => engine.setMicRole(event.target.value === "user" ? "user" : "interviewer")}
                  >
                    <option value="interviewer">the interviewer</option>
                    <option value="user">me</option>
                  </select>
                </label>
                <small className="tv-live-menu-note">{BROWSER_HEARING_NOTE}</small>
              </>
            )}
          </LiveOptionsMenu>
          <HelpButton chapter="live" compact />
          <ReportProblemButton variant="icon" page={state.listening ? "Live interview (listening)" : "Live interview"} />
          <EndControl engine={engine} title={session.title} confirming={state.confirmingEnd} closing={state.closing} />
        </div>
      </header>

      {state.meetings.length > 0 && !state.listening && !state.ended && (
        <div className="tv-alert-info tv-live-banner">
          {state.meetings.join(", ")} is open. Press Start listening when the interview begins.
        </div>
      )}

      {state.kept.waiting > 0 && (
        <div className="tv-alert-info tv-live-banner" role="status" data-testid="kept-notice">
          {keptNotice(state.kept)}
        </div>
      )}

      {state.message !== "" && (
        <div className="tv-alert-error tv-live-banner" role="alert">
          <span>{state.message}</span>
          <button type="button" className="tv-live-banner-close" aria-label="Close" onClick={() => engine.dismissMessage()}>
            <X size={14} aria-hidden="true" />
          </button>
        </div>
      )}

      <div className="tv-live-tabrow">
        <div className="tv-live-tabs" role="tablist">
          <button
            type="button"
            role="tab"
            aria-selected={tab === "answers"}
            className={tab === "answers" ? "active" : undefined}
            onClick={() => setTab("answers")}
          >
            Answers <span className="tv-live-count">{state.answers.length}</span>
          </button>
          <button
            type="button"
            role="tab"
            aria-selected={tab === "conversation"}
            className={tab === "conversation" ? "active" : undefined}
            onClick={() => setTab("conversation")}
          >
            Conversation <span className="tv-live-count">{state.transcripts.length}</span>
          </button>
        </div>
        {tab === "answers" && !state.ended ? (
          // Narrow windows show one panel at a time; the question box is on the other tab.
          <button
            type="button"
            className="tv-btn tv-btn-sm tv-live-ask-hint"
            title="The question box is on the Conversation tab"
            onClick={() => {
              setTab("conversation");
              setAskRequests((n) => n + 1);
            }}
          >
            <Keyboard size={14} aria-hidden="true" /> Type a question
          </button>
        ) : null}
      </div>

      <div className="tv-live-work" data-tab={tab} ref={work} id="tv-live-work" tabIndex={-1}>
        <ConversationPanel engine={engine} state={state} />
        <AnswersPanel answers={state.answers} autoOn={autoOn} />
      </div>
    </main>
  );
}

// The clock's parts follow the engine's clock on their own: a tick redraws them and nothing else.

const elapsedOf = (state: LiveState) => state.elapsed;

function SessionClock({ engine }: { engine: LiveSession }) {
  const elapsed = useLiveValue(engine, elapsedOf);
  const session = useLiveValue(engine, (state) => state.session);
  const limit = limitMinutes(session);
  const used = Math.min(100, (elapsed / (limit * 60)) * 100);
  return (
    <div
      className="tv-live-clock"
      title={`${formatClock(remainingSeconds(session, elapsed))} left of this interview's ${limit} minutes`}
      data-testid="clock"
    >
      <div className="tv-live-clock-text">
        {formatClock(elapsed)} <small>/ {limit}:00</small>
      </div>
      <div
        className="tv-live-progress"
        role="progressbar"
        aria-label="Time used"
        aria-valuemin={0}
        aria-valuemax={100}
        aria-valuenow={Math.round(used)}
      >
        <span style={{ width: `${used}%` }} />
      </div>
    </div>
  );
}

/** The narrow window's clock, in the strip. */
function ClockPill({ engine }: { engine: LiveSession }) {
  const text = useLiveValue(engine, (state) => `${formatClock(state.elapsed)} / ${limitMinutes(state.session)}:00`);
  const limit = useLiveValue(engine, (state) => limitMinutes(state.session));
  return (
    <span className="tv-pill tv-live-clock-pill" title={`Time used of this interview's ${limit} minutes`}>
      {text}
    </span>
  );
}

/** Offered in the last ten minutes of a session that may be extended. */
function ExtendButton({ engine }: { engine: LiveSession }) {
  const offered = useLiveValue(engine, (state) => extensionOffered(state.session, state.elapsed));
  if (!offered) return null;
  return (
    <button type="button" className="tv-btn tv-btn-outline" onClick={() => void engine.extend()}>
      60 min
    </button>
  );
}

function EndControl({ engine, title, confirming, closing }: { engine: LiveSession; title: string; confirming: boolean; closing: boolean }) {
  const keepGoing = useCallback(() => engine.keepGoing(), [engine]);
  return (
    <>
      <button
        type="button"
        className="tv-btn tv-btn-sm tv-btn-danger"
        title="End the interview and write a summary"
        disabled={closing}
        onClick={() => engine.askToEnd()}
      >
        {closing ? "Ending…" : "End"}
      </button>
      {confirming && (
        <ConfirmDialog
          title="End the interview?"
          cancelLabel="Keep going"
          confirmLabel={
            <>
              <CircleStop size={16} aria-hidden="true" /> End and summarise
            </>
          }
          danger
          onCancel={keepGoing}
          onConfirm={() => void engine.end()}
        >
          <p className="tv-live-end-title">{title}</p>
          <p>Listening stops and Torvel writes the summary. You can read it right after.</p>
        </ConfirmDialog>
      )}
    </>
  );
}

export const CANNOT_HIDE_NOTE = "This system cannot keep windows out of shares: Torvel shows in shares and recordings.";

function HiddenSwitch({ engine, hidden, supported }: { engine: LiveSession; hidden: boolean; supported: boolean | undefined }) {
  // Where the system has no way to keep windows out of capture, the switch is off and cannot be turned
  // on, and one line says why: it must never promise what it cannot do.
  const unsupported = supported === false;
  return (
    <span className="tv-live-hidden">
      <label
        className="tv-live-switch"
        title={unsupported ? undefined : "Torvel's windows do not show when you share your screen, record or take a screenshot"}
      >
        <input
          type="checkbox"
          role="switch"
          className="tv-switch"
          checked={hidden && !unsupported}
          disabled={unsupported}
          aria-describedby={unsupported ? "tv-live-hidden-note" : undefined}
          onChange={(event) => void engine.setHidden(event.target.checked)}
        />
        Hidden from screen share
      </label>
      {unsupported && (
        <small id="tv-live-hidden-note" className="tv-live-hidden-note">
          {CANNOT_HIDE_NOTE}
        </small>
      )}
    </span>
  );
}

/** A source's level; it follows the engine's levels on its own, so a new level redraws only the meter. */
function Meter({ engine, label, source }: { engine: LiveSession; label: string; source: keyof LiveState["levels"] }) {
  const percent = useLiveValue(engine, (state) => Math.round(Math.max(0, Math.min(1, state.levels[source])) * 100));
  return (
    <div className="tv-live-meter">
      <span>{label}</span>
      <div role="meter" aria-label={label} aria-valuemin={0} aria-valuemax={100} aria-valuenow={percent}>
        <span style={{ width: `${percent}%` }} />
      </div>
    </div>
  );
}

function ConversationPanel({ engine, state }: { engine: LiveSession; state: ScreenState }) {
  const bodyRef = useRef<HTMLDivElement>(null);
  const count = state.transcripts.length;
  useKeptReadingPlace(bodyRef, count);

  const questions = useMemo(() => state.transcripts.filter((line) => line.is_question).length, [state.transcripts]);
  const answerLine = useCallback((line: TranscriptLine) => void engine.answerLine(line), [engine]);

  return (
    <section className="tv-live-panel tv-live-conv" aria-labelledby="tv-live-conv-heading">
      <div className="tv-live-panel-head">
        <h2 id="tv-live-conv-heading">Conversation</h2>
        <span className="tv-live-faint">{questions === 1 ? "1 question" : `${questions} questions`}</span>
      </div>
      <div className={count === 0 ? "tv-live-panel-body" : "tv-live-panel-body tv-live-pinned"} ref={bodyRef}>
        {count === 0 ? (
          state.listening ? (
            <p className="tv-live-hint">Listening. What is said appears here as soon as it is heard.</p>
          ) : (
            <p className="tv-live-hint">
              Press <b>Start listening</b> when the interview begins,
              <br />
              or type a question below.
              {!engine.desktop && (
                <>
                  <br />
                  <small>{BROWSER_HEARING_NOTE}</small>
                </>
              )}
            </p>
          )
        ) : (
          <ConversationLines
            transcripts={state.transcripts}
            answers={state.answers}
            ended={state.ended}
            answeringLineId={state.answeringLineId}
            lateLineIds={state.lateLineIds}
            onAnswer={answerLine}
          />
        )}
      </div>
      <form
        className="tv-live-composer"
        onSubmit={(event: FormEvent) => {
          event.preventDefault();
          void engine.askTypedQuestion();
        }}
      >
        <input
          className="tv-input"
          placeholder="Type a question and Torvel answers it"
          aria-label="Type a question"
          value={state.typedQuestion}
          disabled={state.ended}
          onChange={(event) => engine.setTypedQuestion(event.target.value)}
        />
        <button
          type="submit"
          className="tv-btn tv-btn-primary tv-btn-icon"
          title="Answer"
          aria-label="Answer"
          disabled={state.ended || state.typedQuestion.trim() === ""}
        >
          <SendHorizontal size={16} aria-hidden="true" />
        </button>
      </form>
    </section>
  );
}

/**
 * The conversation's scroll box counts its position from the bottom (live.css, .tv-live-pinned), so the
 * browser keeps the newest line in view on opening and as lines arrive, with no scroll of ours. A user
 * who scrolled up to read would see the lines move up by what was added below; for them the box is
 * scrolled back by that much, before the new lines are painted.
 */
function useKeptReadingPlace(bodyRef: RefObject<HTMLDivElement>, count: number) {
  const reading = useRef(false);
  const lastLine = useRef<Element | null>(null);
  useEffect(() => {
    const body = bodyRef.current;
    if (!body) return;
    // At the bottom the position is 0; scrolled up, it is negative.
    const onScroll = () => (reading.current = body.scrollTop < -2);
    body.addEventListener("scroll", onScroll, { passive: true });
    return () => body.removeEventListener("scroll", onScroll);
  }, [bodyRef]);
  useLayoutEffect(() => {
    const body = bodyRef.current;
    const newest = body?.querySelector(".tv-live-lines")?.lastElementChild?.lastElementChild?.lastElementChild ?? null;
    const before = lastLine.current;
    lastLine.current = newest;
    if (!body || !reading.current || !newest || !before?.isConnected || before === newest) return;
    const added = newest.getBoundingClientRect().bottom - before.getBoundingClientRect().bottom;
    if (added > 0) body.scrollTop -= added;
  }, [bodyRef, count]);
}

// Lines are drawn in blocks (see blocks.ts). The newest two blocks are always laid out, so the newest
// line shows at its real height; older blocks are skipped while off screen.
export const LINE_BLOCK = 40;
const DRAWN_BLOCKS = 2;

// The lines redraw only when the conversation, the answers or the answering state change, not on every
// clock tick or keystroke; and then only the blocks whose lines or marks changed.
const ConversationLines = memo(function ConversationLines({
  transcripts,
  answers,
  ended,
  answeringLineId,
  lateLineIds,
  onAnswer,
}: {
  transcripts: TranscriptLine[];
  answers: LiveState["answers"];
  ended: boolean;
  answeringLineId: LiveState["answeringLineId"];
  lateLineIds: LiveState["lateLineIds"];
  onAnswer: (line: TranscriptLine) => void;
}) {
  const answered = useMemo(() => answeredQuestions(answers), [answers]);
  const blocks = blocksOf(transcripts, LINE_BLOCK);
  return (
    // An explicit list role: its items sit inside presentational blocks, which a plain <ol> may not hold.
    <ol className="tv-live-lines" role="list">
      {blocks.map((block, index) => (
        <LineBlock
          key={block.key}
          lines={block.items}
          skippable={index < blocks.length - DRAWN_BLOCKS}
          answered={answered}
          ended={ended}
          answeringLineId={answeringLineId}
          lateLineIds={lateLineIds}
          onAnswer={onAnswer}
        />
      ))}
    </ol>
  );
});

interface LineBlockProps {
  lines: TranscriptLine[];
  skippable: boolean;
  answered: Set<string>;
  ended: boolean;
  answeringLineId: LiveState["answeringLineId"];
  lateLineIds: LiveState["lateLineIds"];
  onAnswer: (line: TranscriptLine) => void;
}

function offersAnswer(line: TranscriptLine, ended: boolean, answered: Set<string>): boolean {
  return !ended && line.speaker === "interviewer" && !answered.has(line.message);
}

/** A block redraws when one of its lines, or what its lines show of the answers and the answering, changed. */
export function sameLineBlock(a: LineBlockProps, b: LineBlockProps): boolean {
  if (a.skippable !== b.skippable || a.ended !== b.ended || a.onAnswer !== b.onAnswer || !sameItems(a.lines, b.lines)) {
    return false;
  }
  return b.lines.every(
    (line) =>
      (a.answeringLineId === line.id) === (b.answeringLineId === line.id) &&
      a.lateLineIds.has(line.id) === b.lateLineIds.has(line.id) &&
      (a.answered === b.answered || offersAnswer(line, a.ended, a.answered) === offersAnswer(line, b.ended, b.answered)),
  );
}

// The block is presentational: its lines are the items of the conversation's list.
const LineBlock = memo(function LineBlock({
  lines,
  skippable,
  answered,
  ended,
  answeringLineId,
  lateLineIds,
  onAnswer,
}: LineBlockProps) {
  return (
    <li role="none" className={skippable ? "tv-live-block skippable" : "tv-live-block"}>
      <ol role="none">
        {lines.map((line) => (
          <Line
            key={line.id}
            line={line}
            offerAnswer={offersAnswer(line, ended, answered)}
            answering={answeringLineId === line.id}
            late={lateLineIds.has(line.id)}
            onAnswer={onAnswer}
          />
        ))}
      </ol>
    </li>
  );
}, sameLineBlock);

const Line = memo(function Line({
  line,
  offerAnswer,
  answering,
  late,
  onAnswer,
}: {
  line: TranscriptLine;
  offerAnswer: boolean;
  answering: boolean;
  late: boolean;
  onAnswer: (line: TranscriptLine) => void;
}) {
  const interviewer = line.speaker === "interviewer";
  const classes = ["tv-live-line"];
  if (!interviewer) classes.push("you");
  if (line.is_question) classes.push("question");
  return (
    <li role="listitem" className={classes.join(" ")}>
      <span className="tv-live-badge" aria-hidden="true">
        {interviewer ? "IN" : "ME"}
      </span>
      <div className="tv-live-line-main">
        <div className="tv-live-line-head">
          <strong>{interviewer ? "Interviewer" : "You"}</strong>
          {line.is_question && <span className="tv-live-tag">Question</span>}
          {late && (
            <span className="tv-live-tag late" title="Heard while the service could not be reached, and sent once it was back">
              Sent late
            </span>
          )}
          <time>{lineTime(line.created_at)}</time>
        </div>
        <p>{line.message}</p>
        {offerAnswer && (
          <button type="button" className="tv-btn tv-btn-outline tv-btn-sm" disabled={answering} onClick={() => onAnswer(line)}>
            {answering ? "Answering…" : "Answer this"}
          </button>
        )}
      </div>
    </li>
  );
});

// Earlier answers in blocks counted from the oldest, so a new answer changes only the first block; the
// first two, at the top where the panel opens, are always laid out.
export const ANSWER_BLOCK = 20;

const AnswersPanel = memo(function AnswersPanel({ answers, autoOn }: { answers: LiveState["answers"]; autoOn: boolean }) {
  const [latest, ...earlier] = answers;
  return (
    <section className="tv-live-panel tv-live-answers" aria-labelledby="tv-live-answers-heading">
      <div className="tv-live-panel-head">
        <h2 id="tv-live-answers-heading">Torvel suggests</h2>
      </div>
      <div className="tv-live-panel-body">
        {latest === undefined ? (
          <p className="tv-live-hint">
            {autoOn
              ? "Answers appear here as soon as the interviewer asks a question."
              : "Auto-Answer is off. Press Answer this on a question, or type one."}
          </p>
        ) : (
          <>
            <AnswerCard answer={latest} latest />
            {earlier.length > 0 && (
              <>
                <div className="tv-separator tv-live-earlier">Earlier answers</div>
                {blocksOf(earlier, ANSWER_BLOCK, true).map((block, index) => (
                  <AnswerBlock key={block.key} answers={block.items} skippable={index >= DRAWN_BLOCKS} />
                ))}
              </>
            )}
          </>
        )}
      </div>
    </section>
  );
});

const AnswerBlock = memo(
  function AnswerBlock({ answers, skippable }: { answers: AnswerRecord[]; skippable: boolean }) {
    return (
      <div className={skippable ? "tv-answer-block skippable" : "tv-answer-block"}>
        {answers.map((answer) => (
          <AnswerCard key={answer.id} answer={answer} />
        ))}
      </div>
    );
  },
  (a, b) => a.skippable === b.skippable && sameItems(a.answers, b.answers),
);
