// Adding and removing documents. The state lives with the dashboard rather than the tab, so an upload
// that is under way keeps reporting when the user looks at another tab meanwhile.

import { useCallback, useRef, useState } from "react";
import { serviceRequest } from "../../core/service/client";
import type { DocumentRecord, ServiceId } from "../../core/service/records";
import { failureText } from "./failure";
import { uploadFiles, uploadMessages } from "./documents";

export interface DocumentActionsDeps {
  setError(text: string): void;
  setNotice(text: string): void;
  /** Reloads the session and document lists. */
  reload(): void;
}

export interface DocumentActions {
  /** The progress text of the file being sent; "" when no upload runs. */
  progress: string;
  uploading: boolean;
  /** The document whose removal awaits confirmation. */
  confirming: ServiceId | null;
  setConfirming(id: ServiceId | null): void;
  /** Sends the files one after another; ignored while an upload runs. */
  add(files: readonly File[]): Promise<void>;
  remove(document: DocumentRecord): Promise<void>;
}

function sendDocument(file: File): Promise<unknown> {
  const form = new FormData();
  form.append("file", file, file.name);
  return serviceRequest("/api/documents/upload", { method: "POST", form });
}

export function useDocumentActions({ setError, setNotice, reload }: DocumentActionsDeps): DocumentActions {
  const [progress, setProgress] = useState("");
  const [uploading, setUploading] = useState(false);
  const [confirming, setConfirming] = useState<ServiceId | null>(null);
  // Read synchronously by the drop handler: a second drop can arrive before the state above re-renders.
  const running = useRef(false);

  const add = useCallback(
    async (files: readonly File[]) => {
      if (files.length === 0 || running.current) return;
      running.current = true;
      setUploading(true);
      setError("");
      setNotice("");
      try {
        const outcome = await uploadFiles(files, { send: sendDocument, progress: setProgress });
        const { notice, error } = uploadMessages(outcome);
        setNotice(notice);
        setError(error);
      } finally {
        setProgress("");
        reload();
        running.current = false;
        setUploading(false);
      }
    },
    [reload, setError, setNotice],
  );

  const remove = useCallback(
    async (document: DocumentRecord) => {
      setConfirming(null);
      try {
        await serviceRequest(`/api/documents/${String(document.id)}`, { method: "DELETE" });
        setNotice("Document removed.");
        reload();
      } catch (error) {
        setError(failureText(error, "Could not remove the document."));
      }
    },
    [reload, setError, setNotice],
  );

  return { progress, uploading, confirming, setConfirming, add, remove };
}
