import { Play, Upload } from "lucide-react";
import type { ChangeEvent, FormEvent } from "react";
import { isDesktopShell } from "../../core/bridge";
import { websiteBase } from "../../core/config";
import type { CvSummary } from "../../core/service/records";
import { CV_TYPES } from "./cvs";
import { roleAtCompany } from "./sessions";
import { InterviewTypeOptions, LanguageOptions } from "./interviewChoices";

export interface InterviewFormValues {
  company: string;
  role: string;
  jd: string;
  /** The chosen CV's id as text; "" when none is chosen. */
  cv: string;
  mode: "non-coding" | "coding";
  lang: string;
  title: string;
  instructions: string;
  autoAnswer: boolean;
}

/** The form as a new interview starts: empty, with the user's defaults for language, type and Auto-Answer. */
export function startingForm(defaults: { lang: string; mode: InterviewFormValues["mode"]; autoAnswer: boolean }): InterviewFormValues {
  return { ...EMPTY_FORM, lang: defaults.lang, mode: defaults.mode, autoAnswer: defaults.autoAnswer };
}

export const EMPTY_FORM: InterviewFormValues = {
  company: "",
  role: "",
  jd: "",
  cv: "",
  mode: "non-coding",
  lang: "en",
  title: "",
  instructions: "",
  autoAnswer: true,
};

/** The CV a new interview starts with: the main one wherever it stands, else the first. */
export function preselectedCv(cvs: readonly CvSummary[]): string {
  const chosen = cvs.find((cv) => cv.is_primary) ?? cvs[0];
  return chosen === undefined ? "" : String(chosen.id);
}

export function cvLabel(cv: CvSummary): string {
  let label = cv.title;
  if (cv.is_primary) label += " (main)";
  if (typeof cv.ats_score === "number") label += ` · ATS ${cv.ats_score}`;
  return label;
}

export const NO_CV_TEXT = "No CV yet";
/** Where CVs are added: the website's own CV page. */
export const ADD_CV_ADDRESS = `${websiteBase}/torvel/cvs`;

/** How the desktop shell answers for keeping windows out of captures; absent in a plain browser. */
export interface HiddenSwitchState {
  on: boolean;
  /** false when this system cannot keep windows out of captures; null until the shell has answered. */
  supported: boolean | null;
  onChange(on: boolean): void;
}

/** Adding a CV from a file, where the service takes CVs through its API. */
export interface CvUploadState {
  adding: boolean;
  /** What was read from the last CV stored; "" when none. */
  message: string;
  /** Why the last CV was not stored; "" when it was. */
  error: string;
  onFile(file: File): void;
}

export interface NewInterviewFormProps {
  values: InterviewFormValues;
  onChange(values: InterviewFormValues): void;
  cvs: readonly CvSummary[];
  starting: boolean;
  onStart(): void;
  /** The capture-exclusion switch; only given inside the desktop shell. */
  hidden?: HiddenSwitchState;
  /** Given when CVs can be added here; otherwise the form points to the website. */
  cvUpload?: CvUploadState;
}

function Optional() {
  return <span className="tv-optional">Optional</span>;
}

function CvUploadControl({ upload }: { upload: CvUploadState }) {
  function chosen(event: ChangeEvent<HTMLInputElement>) {
    const input = event.currentTarget;
    const file = input.files?.[0];
    // Lets the same file be chosen again after it was fixed.
    input.value = "";
    if (file) upload.onFile(file);
  }
  return (
    <>
      <input
        id="cv-file"
        type="file"
        accept={CV_TYPES}
        className="tv-visually-hidden"
        disabled={upload.adding}
        onChange={chosen}
      />
      <label htmlFor="cv-file" className="tv-cv-add tv-cv-upload" aria-disabled={upload.adding ? "true" : undefined}>
        <Upload size={13} aria-hidden="true" />
        {upload.adding ? "Reading the CV…" : "Upload a CV… (PDF, DOCX or TXT)"}
      </label>
      {upload.error ? (
        <p className="tv-cv-result tv-cv-result-error" role="alert">
          {upload.error}
        </p>
      ) : upload.message ? (
        <p className="tv-cv-result" role="status">
          {upload.message}
        </p>
      ) : null}
    </>
  );
}

export function NewInterviewForm({ values, onChange, cvs, starting, onStart, hidden, cvUpload }: NewInterviewFormProps) {
  const set = <K extends keyof InterviewFormValues>(key: K, value: InterviewFormValues[K]) =>
    onChange({ ...values, [key]: value });

  function submit(event: FormEvent) {
    event.preventDefault();
    if (!starting) onStart();
  }

  const unsupported = hidden?.supported === false;

  return (
    <form className="tv-card tv-card-accent tv-new-form" onSubmit={submit} aria-label="New interview">
      <fieldset className="tv-form-section">
        <legend className="tv-section-title">The job</legend>
        <div className="tv-form-row">
          <label className="tv-label" htmlFor="company">
            Company
            <input
              id="company"
              className="tv-input"
              placeholder="e.g. Siemens"
              maxLength={200}
              value={values.company}
              onChange={(event) => set("company", event.target.value)}
            />
          </label>
          <label className="tv-label" htmlFor="role">
            Role
            <input
              id="role"
              className="tv-input"
              placeholder="e.g. Senior Program Manager"
              maxLength={200}
              value={values.role}
              onChange={(event) => set("role", event.target.value)}
            />
          </label>
        </div>
        <label className="tv-label" htmlFor="jd">
          <span>
            Job description <Optional />
          </span>
          <textarea
            id="jd"
            className="tv-input"
            rows={4}
            placeholder="Paste the job ad. Torvel tailors every answer to it."
            maxLength={20000}
            value={values.jd}
            onChange={(event) => set("jd", event.target.value)}
          />
        </label>
      </fieldset>

      <fieldset className="tv-form-section">
        <legend className="tv-section-title">How Torvel answers</legend>
        <div className="tv-form-row">
          <div className="tv-cv-field">
            <label className="tv-label" htmlFor="cv">
              CV
              <select id="cv" className="tv-input" value={values.cv} onChange={(event) => set("cv", event.target.value)}>
                {cvs.length === 0 ? (
                  <option value="">{NO_CV_TEXT}</option>
                ) : (
                  cvs.map((cv) => (
                    <option key={String(cv.id)} value={String(cv.id)}>
                      {cvLabel(cv)}
                    </option>
                  ))
                )}
              </select>
            </label>
            {cvUpload ? (
              <CvUploadControl upload={cvUpload} />
            ) : cvs.length === 0 ? (
              // The desktop window shows the website itself; a browser opens it beside the page.
              <a className="tv-cv-add" href={ADD_CV_ADDRESS} {...(isDesktopShell ? {} : { target: "_blank", rel: "noopener noreferrer" })}>
                Add a CV on Veridane's website
              </a>
            ) : null}
          </div>
          <label className="tv-label" htmlFor="mode">
            Interview type
            <select
              id="mode"
              className="tv-input"
              value={values.mode}
              onChange={(event) => set("mode", event.target.value as InterviewFormValues["mode"])}
            >
              <InterviewTypeOptions />
            </select>
          </label>
        </div>
        <div className="tv-form-row">
          <label className="tv-label" htmlFor="lang">
            Language
            <select id="lang" className="tv-input" value={values.lang} onChange={(event) => set("lang", event.target.value)}>
              <LanguageOptions />
            </select>
          </label>
          <label className="tv-label" htmlFor="title">
            <span>
              Session name <Optional />
            </span>
            <input
              id="title"
              className="tv-input"
              placeholder={roleAtCompany(values.role, values.company) || "Shown in your history"}
              value={values.title}
              onChange={(event) => set("title", event.target.value)}
            />
          </label>
        </div>
        <label className="tv-label" htmlFor="instructions">
          <span>
            Instructions for Torvel <Optional />
          </span>
          <textarea
            id="instructions"
            className="tv-input tv-instructions"
            rows={2}
            placeholder="e.g. Keep answers under a minute. Mention my SAFe certification."
            maxLength={4000}
            value={values.instructions}
            onChange={(event) => set("instructions", event.target.value)}
          />
        </label>
      </fieldset>

      <div className={hidden ? "tv-form-switches" : "tv-form-switches tv-form-switches-single"}>
        <label className="tv-switch-option">
          <input
            type="checkbox"
            role="switch"
            className="tv-switch"
            checked={values.autoAnswer}
            onChange={(event) => set("autoAnswer", event.target.checked)}
          />
          <span>
            <b>Auto-Answer</b>
            <small>Answer each question as it is asked</small>
          </span>
        </label>
        {hidden ? (
          <label className="tv-switch-option">
            <input
              type="checkbox"
              role="switch"
              className="tv-switch"
              checked={hidden.on && !unsupported}
              disabled={unsupported}
              aria-describedby="tv-hidden-note"
              onChange={(event) => hidden.onChange(event.target.checked)}
            />
            <span>
              <b>Hidden from screen share</b>
              <small id="tv-hidden-note">
                {unsupported
                  ? "This system cannot keep windows out of shares: Torvel shows in shares and recordings."
                  : "Torvel stays out of shares and recordings"}
              </small>
            </span>
          </label>
        ) : null}
      </div>

      <div className="tv-start-bar">
        <button type="submit" className="tv-btn tv-btn-primary tv-btn-lg tv-btn-block" disabled={starting}>
          <Play size={16} aria-hidden="true" />
          {starting ? "Starting…" : "Start interview"}
        </button>
      </div>
    </form>
  );
}
