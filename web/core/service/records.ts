// Records of the interview service as the screens read them. Identifiers are opaque: they are put into
// paths unchanged and compared only for equality.

export type ServiceId = string | number;

export interface SessionRecord {
  id: ServiceId;
  title: string;
  mode: "coding" | "non-coding" | string;
  language: string;
  company?: string | null;
  role?: string | null;
  created_at: string;
  closed_at: string | null;
  is_open: boolean;
  summary: string | null;
  max_minutes?: number;
  can_extend?: boolean;
  auto_answer?: boolean;
  /** Copy of `summary`, added on the page side. */
  summary_notes: string | null;
  /** Added on the page side: the service stopped the session without it being closed. */
  expired: boolean;
  [field: string]: unknown;
}

export interface TranscriptLine {
  id: ServiceId;
  speaker: "interviewer" | "user" | string;
  message: string;
  is_question: boolean;
  created_at?: string;
  [field: string]: unknown;
}

/**
 * Where an answer is: its words still arriving ("writing"), whole ("done"), or stopped part-way
 * ("failed", the words written so far kept). Services that write answers whole send no state.
 */
export type AnswerState = "writing" | "done" | "failed";

export interface AnswerRecord {
  id: ServiceId;
  question: string;
  answer: string;
  created_at: string;
  /** The question the answer was written for, when the service took the line to mean something else than it heard. */
  answered_as?: string;
  state?: AnswerState | string;
  /** Said beside the answer: why it stopped, or that the built-in engine wrote it instead. */
  notice?: string | null;
  [field: string]: unknown;
}

export interface SessionDetail {
  session?: SessionRecord;
  transcripts: TranscriptLine[];
  answers: AnswerRecord[];
  [field: string]: unknown;
}

export interface CvSummary {
  id: ServiceId;
  title: string;
  is_primary: boolean;
  ats_score?: number;
}

/** A CV just stored, with what was read from its file. */
export interface CvAdded {
  cv: CvSummary;
  /** A PDF's page count; 0 for files without pages. */
  pages: number;
  words: number;
}

export interface DocumentRecord {
  id: ServiceId;
  filename: string;
  created_at: string;
  characters?: number;
  /** Set by services that can make a CV of a document: whether this one reads like a CV. */
  looks_like_cv?: boolean;
  [field: string]: unknown;
}
