// The page's side of the document store: the size check, the texts shown while files are sent one after
// another, and the word estimate of the list.

export const MAX_DOCUMENT_MB = 10;
export const MAX_DOCUMENT_BYTES = MAX_DOCUMENT_MB * 1024 * 1024;
export const MAX_DOCUMENTS = 20;
export const ACCEPTED_TYPES = ".pdf,.docx,.txt,.md,.png,.jpg,.jpeg,.webp,.gif,.bmp,.tif,.tiff";

const PICTURE = /\.(png|jpe?g|webp|gif|bmp|tiff?)$/i;
const SCANNABLE = /\.(pdf|png|jpe?g|webp|gif|bmp|tiff?)$/i;

/** A stored document shown with the scanned-page icon. */
export function isPictureName(name: string): boolean {
  return PICTURE.test(name);
}

/** The progress text while one file is being sent; pictures and PDFs are read page by page. */
export function progressText(name: string): string {
  return SCANNABLE.test(name)
    ? `Reading ${name}… scanned pages take a few seconds each.`
    : `Adding ${name}…`;
}

/** About one word per six characters, at least one; undefined when the service read no text. */
export function wordEstimate(characters: number | null | undefined, locale?: string): string | undefined {
  if (typeof characters !== "number" || !Number.isFinite(characters) || characters <= 0) return undefined;
  const words = Math.max(1, Math.round(characters / 6));
  return `${new Intl.NumberFormat(locale).format(words)} words`;
}

export interface UploadOutcome {
  added: string[];
  failures: string[];
}

export interface UploadSteps {
  /** Sends one file; rejects with the service's failure. */
  send(file: File): Promise<unknown>;
  /** The progress text of the file being sent. */
  progress(text: string): void;
}

function failureText(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return "could not be added";
}

/** Sends the files one after another; a file over the limit is refused here and never sent. */
export async function uploadFiles(files: readonly File[], steps: UploadSteps): Promise<UploadOutcome> {
  const outcome: UploadOutcome = { added: [], failures: [] };
  for (const file of files) {
    if (file.size > MAX_DOCUMENT_BYTES) {
      outcome.failures.push(`${file.name}: larger than ${MAX_DOCUMENT_MB} MB`);
      continue;
    }
    steps.progress(progressText(file.name));
    try {
      await steps.send(file);
      outcome.added.push(file.name);
    } catch (error) {
      outcome.failures.push(`${file.name}: ${failureText(error)}`);
    }
  }
  return outcome;
}

/** The two bars after an upload: what was added, and every failure in list order. */
export function uploadMessages({ added, failures }: UploadOutcome): { notice: string; error: string } {
  const notice =
    added.length === 0 ? "" : added.length === 1 ? `${added[0]} added.` : `${added.length} documents added.`;
  return { notice, error: failures.join(" · ") };
}
