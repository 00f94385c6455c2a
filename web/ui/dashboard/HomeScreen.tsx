// The dashboard: a sidebar with the five tabs, the page head with its notices, and the tab on show. It
// loads the CVs and both lists each time it is shown and keeps them until it is left; nothing here is
// stored, so coming back starts afresh.

import { BookOpen, FileText, History, LogOut, Settings, Sparkles, type LucideIcon } from "lucide-react";
import { useCallback, useEffect, useMemo, useRef, useState } from "react";
import { useLocation, useNavigate } from "react-router-dom";
import { invoke, isDesktopShell } from "../../core/bridge";
import { applyHiddenSetting, readHiddenSetting } from "../../core/hiddenSetting";
import { serviceRequest } from "../../core/service/client";
import type { DocumentRecord, ServiceId, SessionRecord } from "../../core/service/records";
import { useAccount } from "../shell/AccountContext";
import { ConfirmDialog } from "../shell/ConfirmDialog";
import { GuideView } from "../guide/GuideView";
import { HelpButton } from "../guide/HelpButton";
import { ReportProblemButton } from "../settings/ReportProblemButton";
import { SettingsTab } from "../settings/SettingsTab";
import { SoundCheck } from "../soundcheck/SoundCheck";
import { ThemedLogo } from "../theme/ThemedLogo";
import { DocumentsTab } from "./DocumentsTab";
import { HistoryTab } from "./HistoryTab";
import { readInterviewDefaults } from "../settings/interviewDefaults";
import { NewInterviewForm, preselectedCv, startingForm, type InterviewFormValues } from "./NewInterviewForm";
import { NoticeBar } from "./NoticeBar";
import { RecentInterviewsCard } from "./RecentInterviewsCard";
import { failureText } from "./failure";
import { storedCvText } from "./cvs";
import { isOpenSession, sessionTitle } from "./sessions";
import { useCvs } from "./useCvs";
import { useDocumentActions } from "./useDocumentActions";

export type HomeTab = "new" | "history" | "docs" | "guide" | "settings";

interface TabInfo {
  id: HomeTab;
  icon: LucideIcon;
  label: string;
  heading: string;
  subheading: string;
}

export const TABS: readonly TabInfo[] = [
  {
    id: "new",
    icon: Sparkles,
    label: "New interview",
    heading: "New interview",
    subheading: "Tell Torvel about the job. It answers from your CV in the language of the interview.",
  },
  {
    id: "history",
    icon: History,
    label: "History",
    heading: "History",
    subheading: "Your interviews, with a written summary for each one you ended.",
  },
  {
    id: "docs",
    icon: FileText,
    label: "Documents",
    heading: "Documents",
    subheading: "Notes and files Torvel uses next to your CV: job ads, company research, stories you want to tell.",
  },
  {
    id: "guide",
    icon: BookOpen,
    label: "How to use",
    heading: "How to use Torvel",
    subheading: "Seven short videos with narration, made from the app itself. Watch them in order or pick a chapter.",
  },
  {
    id: "settings",
    icon: Settings,
    label: "Settings",
    heading: "Settings",
    subheading: "How Torvel looks, and how to reach us when something is not right.",
  },
];

/** The help videos' chapter for each tab that shows the help button. */
const HELP_CHAPTERS: Record<Exclude<HomeTab, "guide">, string> = {
  new: "set-up",
  history: "after",
  docs: "documents",
  settings: "welcome",
};

export const START_FAILED = "The interview could not be started.";
const REQUEST_FAILED = "Request failed.";

function hasId(value: unknown): value is ServiceId {
  return (typeof value === "string" && value !== "") || typeof value === "number";
}

/** The sessions and documents the dashboard shows, loaded when it is shown. */
function useHomeLists(setError: (text: string) => void) {
  const [sessions, setSessions] = useState<SessionRecord[]>([]);
  const [documents, setDocuments] = useState<DocumentRecord[]>([]);
  const [sessionsLoaded, setSessionsLoaded] = useState(false);

  const reload = useCallback(() => {
    serviceRequest<{ sessions?: SessionRecord[] }>("/api/sessions")
      .then((answer) => setSessions(answer?.sessions ?? []))
      .catch((error) => setError(failureText(error, REQUEST_FAILED)))
      .finally(() => setSessionsLoaded(true));
    serviceRequest<{ documents?: DocumentRecord[] }>("/api/documents")
      .then((answer) => setDocuments(Array.isArray(answer?.documents) ? answer.documents : []))
      .catch((error) => setError(failureText(error, REQUEST_FAILED)));
  }, [setError]);

  useEffect(() => {
    reload();
  }, [reload]);

  return { sessions, documents, sessionsLoaded, reload };
}

/** Desktop shell only: whether the call's sound can be captured, and whether windows can be hidden. */
function useDesktopAbilities() {
  const [systemAudio, setSystemAudio] = useState(false);
  const [exclusionSupported, setExclusionSupported] = useState<boolean | null>(null);
  useEffect(() => {
    if (!isDesktopShell) return;
    invoke<{ system_audio?: unknown }>("audio_setup")
      .then((answer) => setSystemAudio(answer?.system_audio === true))
      .catch(() => setSystemAudio(false));
    // A shell that cannot say is taken at its word that the switch works.
    invoke<unknown>("capture_exclusion_supported")
      .then((answer) => setExclusionSupported(answer !== false))
      .catch(() => setExclusionSupported(true));
  }, []);
  return { systemAudio, exclusionSupported };
}

/** Whether the sidebar is the narrow rail of icons, whose names then show only as tooltips. */
const RAIL = "(max-width: 880px)";

function useRail(): boolean {
  const supported = typeof window !== "undefined" && typeof window.matchMedia === "function";
  const [rail, setRail] = useState(() => supported && window.matchMedia(RAIL).matches);
  useEffect(() => {
    if (!supported) return;
    const query = window.matchMedia(RAIL);
    const follow = () => setRail(query.matches);
    query.addEventListener?.("change", follow);
    return () => query.removeEventListener?.("change", follow);
  }, [supported]);
  return rail;
}

function SidebarItem({
  tab,
  active,
  count,
  rail,
  onSelect,
}: {
  tab: TabInfo;
  active: boolean;
  count?: number;
  rail: boolean;
  onSelect(): void;
}) {
  const Icon = tab.icon;
  return (
    <li>
      <button
        type="button"
        className={active ? "tv-nav-item active" : "tv-nav-item"}
        title={rail ? tab.label : undefined}
        aria-current={active ? "page" : undefined}
        onClick={onSelect}
      >
        <Icon size={18} aria-hidden="true" />
        <span className="tv-nav-label">{tab.label}</span>
        {count ? <span className="tv-nav-count">{count}</span> : null}
      </button>
    </li>
  );
}

/** A message under the page head, kept with the tab that raised it; `tab` null: shown on every tab. */
interface TabMessage {
  text: string;
  tab: HomeTab | null;
}

const NO_MESSAGE: TabMessage = { text: "", tab: null };

/** What another screen asked the dashboard to show on arrival: a tab, and a notice for it. */
function arrival(state: unknown): { tab: HomeTab; notice: string } {
  const asked = (typeof state === "object" && state !== null ? state : {}) as { tab?: unknown; notice?: unknown };
  const tab = TABS.some((candidate) => candidate.id === asked.tab) ? (asked.tab as HomeTab) : "new";
  return { tab, notice: typeof asked.notice === "string" ? asked.notice : "" };
}

export function HomeScreen() {
  const navigate = useNavigate();
  const location = useLocation();
  const { user, logout } = useAccount();
  const [arrived] = useState(() => arrival(location.state));
  const [tab, setTab] = useState<HomeTab>(arrived.tab);
  const [errorMessage, setErrorMessage] = useState<TabMessage>(NO_MESSAGE);
  const [noticeMessage, setNoticeMessage] = useState<TabMessage>({ text: arrived.notice, tab: arrived.tab });
  const [expanded, setExpanded] = useState<ServiceId | null>(null);
  const [search, setSearch] = useState("");
  const [form, setForm] = useState<InterviewFormValues>(() => startingForm(readInterviewDefaults()));
  const [starting, setStarting] = useState(false);
  const startingNow = useRef(false);
  const [hiddenOn, setHiddenOn] = useState(() => readHiddenSetting());
  const [askingNoCv, setAskingNoCv] = useState(false);
  const rail = useRail();
  const noCvAccepted = useRef(false);
  const [cvMessage, setCvMessage] = useState({ message: "", error: "" });

  // Each screen's messages stay with it: a document added on one tab is not announced on another.
  const setError = useCallback((text: string) => setErrorMessage({ text, tab: null }), []);
  const messagesFor = useCallback(
    (owner: HomeTab) => ({
      setError: (text: string) => setErrorMessage({ text, tab: owner }),
      setNotice: (text: string) => setNoticeMessage({ text, tab: owner }),
    }),
    [],
  );
  const docsMessages = useMemo(() => messagesFor("docs"), [messagesFor]);
  const newMessages = useMemo(() => messagesFor("new"), [messagesFor]);
  const shown = (message: TabMessage) => (message.tab === null || message.tab === tab ? message.text : "");
  const error = shown(errorMessage);
  const notice = shown(noticeMessage);

  const { sessions, documents, sessionsLoaded, reload } = useHomeLists(setError);
  const cvState = useCvs();
  const { cvs } = cvState;
  const { systemAudio, exclusionSupported } = useDesktopAbilities();
  const documentActions = useDocumentActions({ ...docsMessages, reload });

  // The main CV is chosen as soon as the CVs are known; a CV just added is chosen instead.
  const chosenCv = useRef<string | null>(null);
  useEffect(() => {
    if (cvs === null) return;
    const wanted = chosenCv.current;
    const cv = wanted !== null && cvs.some((candidate) => String(candidate.id) === wanted) ? wanted : preselectedCv(cvs);
    setForm((values) => ({ ...values, cv }));
  }, [cvs]);

  const info = TABS.find((candidate) => candidate.id === tab)!;
  const firstOpen = tab === "new" ? sessions.find(isOpenSession) : undefined;
  const toggle = (id: ServiceId) => setExpanded((current) => (current === id ? null : id));

  async function uploadCv(file: File) {
    setCvMessage({ message: "", error: "" });
    try {
      const added = await cvState.upload(file);
      chosenCv.current = String(added.cv.id);
      setForm((values) => ({ ...values, cv: String(added.cv.id) }));
      setCvMessage({ message: storedCvText(added.cv.title, added.pages, added.words), error: "" });
    } catch (failure) {
      setCvMessage({ message: "", error: failureText(failure, "The CV could not be added.") });
    }
  }

  async function documentAsCv(document: DocumentRecord) {
    docsMessages.setError("");
    docsMessages.setNotice("");
    try {
      const added = await cvState.fromDocument(document);
      chosenCv.current = String(added.cv.id);
      setForm((values) => ({ ...values, cv: String(added.cv.id) }));
      docsMessages.setNotice(`${document.filename} is now a CV (“${added.cv.title}”), chosen for your next interview.`);
    } catch (failure) {
      docsMessages.setError(failureText(failure, "The CV could not be added."));
    }
  }

  function requestStart() {
    if (startingNow.current) return;
    // Without a CV the answers cannot speak of the user's own experience: ask once before going on.
    if (form.cv === "" && !noCvAccepted.current) {
      setAskingNoCv(true);
      return;
    }
    void start();
  }

  async function start() {
    if (startingNow.current) return;
    startingNow.current = true;
    setStarting(true);
    setErrorMessage(NO_MESSAGE);
    setNoticeMessage(NO_MESSAGE);
    const cv = (cvs ?? []).find((candidate) => String(candidate.id) === form.cv);
    try {
      const answer = await serviceRequest<{ session?: { id?: unknown } }>("/api/sessions", {
        method: "POST",
        body: {
          title: sessionTitle(form.title, form.role, form.company),
          mode: form.mode,
          language: form.lang,
          client: isDesktopShell ? "desktop" : "web",
          cv_id: cv?.id,
          company: form.company.trim(),
          role: form.role.trim(),
          job_description: form.jd.trim(),
          instructions: form.instructions.trim(),
          auto_answer: form.autoAnswer,
        },
      });
      const id = answer?.session?.id;
      if (!hasId(id)) throw new Error(START_FAILED);
      navigate(`/session/${String(id)}`);
    } catch (failure) {
      newMessages.setError(failureText(failure, START_FAILED));
    } finally {
      startingNow.current = false;
      setStarting(false);
    }
  }

  function changeHidden(on: boolean) {
    const before = hiddenOn;
    setHiddenOn(on);
    applyHiddenSetting(on).catch((failure) => {
      setHiddenOn(before);
      newMessages.setError(failureText(failure, REQUEST_FAILED));
    });
  }

  const email = typeof user?.email === "string" ? user.email : "";
  const counts: Partial<Record<HomeTab, number>> = { history: sessions.length, docs: documents.length };

  return (
    <div className="tv-page tv-shell tv-home">
      <a className="tv-skip-link" href="#tv-home-main">
        Skip to the content
      </a>
      <aside className="tv-sidebar">
        <div className="tv-brand">
          <ThemedLogo size={34} alt="Torvel" />
          <div className="tv-brand-text">
            <b>Torvel</b>
            <span>Vuredizar AI</span>
          </div>
        </div>
        <nav aria-label="Main" className="tv-nav">
          <ul>
            {TABS.map((candidate) => (
              <SidebarItem
                key={candidate.id}
                tab={candidate}
                active={candidate.id === tab}
                count={counts[candidate.id]}
                rail={rail}
                onSelect={() => setTab(candidate.id)}
              />
            ))}
          </ul>
        </nav>
        <div className="tv-sidebar-foot">
          <ReportProblemButton variant="nav" page={`Dashboard · ${info.heading}`} />
          <div className="tv-account">
            <span className="tv-avatar" aria-hidden="true">
              {email ? email.charAt(0).toUpperCase() : "?"}
            </span>
            <div className="tv-account-text">
              <b data-testid="user-email" title={email}>
                {email}
              </b>
              <span>Veridane account</span>
            </div>
            <button
              type="button"
              className="tv-btn tv-btn-sm tv-btn-icon"
              title="Sign out"
              aria-label="Sign out"
              onClick={() => logout()}
            >
              <LogOut size={15} aria-hidden="true" />
            </button>
          </div>
        </div>
      </aside>

      <main className="tv-home-main" id="tv-home-main" tabIndex={-1}>
        <div className="tv-home-content">
          <header className="tv-head">
            <div>
              <h1>{info.heading}</h1>
              <p className="tv-head-sub">{info.subheading}</p>
            </div>
            <div className="tv-head-actions">
              {firstOpen ? (
                <button
                  type="button"
                  className="tv-btn tv-btn-outline"
                  onClick={() => navigate(`/session/${String(firstOpen.id)}`)}
                >
                  <span className="tv-pill live">Open</span>
                  <span className="tv-head-rejoin">Rejoin {firstOpen.title}</span>
                </button>
              ) : null}
              {tab !== "guide" ? <HelpButton chapter={HELP_CHAPTERS[tab]} onOpenGuide={() => setTab("guide")} /> : null}
            </div>
          </header>

          <NoticeBar kind="error" text={error} onClose={() => setErrorMessage(NO_MESSAGE)} />
          <NoticeBar kind="success" text={notice} onClose={() => setNoticeMessage(NO_MESSAGE)} />

          {tab === "new" ? (
            <>
              {sessionsLoaded && sessions.length === 0 ? (
                <section className="tv-welcome" aria-label="Welcome">
                  <div>
                    <b>New to Torvel?</b>
                    <p>Seven short videos show every button, step by step.</p>
                  </div>
                  <button type="button" className="tv-btn tv-btn-outline" onClick={() => setTab("guide")}>
                    Open the guide
                  </button>
                </section>
              ) : null}
              <div className="tv-columns">
                <NewInterviewForm
                  values={form}
                  onChange={setForm}
                  cvs={cvs ?? []}
                  starting={starting}
                  onStart={requestStart}
                  cvUpload={
                    cvState.canUpload
                      ? { adding: cvState.adding, ...cvMessage, onFile: (file) => void uploadCv(file) }
                      : undefined
                  }
                  hidden={
                    isDesktopShell ? { on: hiddenOn, supported: exclusionSupported, onChange: changeHidden } : undefined
                  }
                />
                <div className="tv-side" data-system-audio={systemAudio ? "yes" : "no"}>
                  <SoundCheck language={form.lang} systemAudio={systemAudio} />
                  <RecentInterviewsCard
                    sessions={sessions}
                    expanded={expanded}
                    onToggle={toggle}
                    onSeeAll={() => setTab("history")}
                  />
                </div>
              </div>
            </>
          ) : null}

          {tab === "history" ? (
            <HistoryTab
              sessions={sessions}
              loaded={sessionsLoaded}
              search={search}
              onSearch={setSearch}
              expanded={expanded}
              onToggle={toggle}
              onStartFirst={() => setTab("new")}
            />
          ) : null}

          {tab === "docs" ? (
            <DocumentsTab
              documents={documents}
              actions={documentActions}
              onUseAsCv={(document) => void documentAsCv(document)}
              addingCv={cvState.adding}
            />
          ) : null}

          {tab === "guide" ? <GuideView /> : null}
          {tab === "settings" ? (
            <SettingsTab
              onOpenGuide={() => setTab("guide")}
              account={{ email, onSignOut: logout }}
              onDefaultsChange={(defaults) =>
                setForm((values) => ({ ...values, lang: defaults.lang, mode: defaults.mode, autoAnswer: defaults.autoAnswer }))
              }
            />
          ) : null}
        </div>
      </main>
      {askingNoCv ? (
        <ConfirmDialog
          title="Start without a CV?"
          cancelLabel="Go back"
          confirmLabel="Start without a CV"
          onCancel={() => setAskingNoCv(false)}
          onConfirm={() => {
            noCvAccepted.current = true;
            setAskingNoCv(false);
            void start();
          }}
        >
          <p>Answers will be general.</p>
        </ConfirmDialog>
      ) : null}
    </div>
  );
}
