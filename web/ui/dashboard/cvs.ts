// The page's side of adding a CV: what the chooser offers, the size check, and the sentence that says
// what the service read, so that a file it could barely read shows at once.

import { MAX_DOCUMENT_BYTES, MAX_DOCUMENT_MB } from "./documents";

export const CV_TYPES = ".pdf,.docx,.txt";

/** Why a file is not sent at all; undefined when it may be. */
export function cvFileProblem(file: { name: string; size: number }): string | undefined {
  if (file.size > MAX_DOCUMENT_BYTES) return `${file.name} is larger than ${MAX_DOCUMENT_MB} MB.`;
  if (file.size === 0) return `${file.name} is empty.`;
  return undefined;
}

function counted(n: number, one: string, locale?: string): string {
  return `${new Intl.NumberFormat(locale).format(n)} ${one}${n === 1 ? "" : "s"}`;
}

/** "Read 2 pages, 612 words"; files without pages give only the words. */
export function readSummary(pages: number, words: number, locale?: string): string {
  const parts = pages > 0 ? [counted(pages, "page", locale), counted(words, "word", locale)] : [counted(words, "word", locale)];
  return `Read ${parts.join(", ")}`;
}

/** Fewer words than this from a whole CV usually means a scan or a broken file. */
export const FEW_WORDS = 80;

/** The line shown once a CV is stored: what was read, with a warning when it is suspiciously little. */
export function storedCvText(title: string, pages: number, words: number, locale?: string): string {
  const read = readSummary(pages, words, locale);
  const warning = words < FEW_WORDS ? " That is very little for a CV: check the file, or try a DOCX or text version." : "";
  return `${read} from “${title}”, now chosen for this interview.${warning}`;
}
