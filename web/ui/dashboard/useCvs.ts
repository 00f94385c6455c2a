// The user's CVs: loaded each time the dashboard is shown, added from a file or from a stored document
// where the service takes them through its API. Whether it does is the service's own answer
// (`can_upload` of the CV list), never assumed: without it CVs are added on the service's website.

import { useCallback, useEffect, useRef, useState } from "react";
import { serviceRequest } from "../../core/service/client";
import type { CvAdded, CvSummary, DocumentRecord } from "../../core/service/records";
import { cvFileProblem } from "./cvs";
import { failureText } from "./failure";

export interface CvsState {
  /** null until the first answer. */
  cvs: CvSummary[] | null;
  canUpload: boolean;
  /** True while a CV is being sent or made. */
  adding: boolean;
  /** Sends a file; gives the stored CV, or rejects with a sentence for the user. */
  upload(file: File): Promise<CvAdded>;
  /** Makes a CV of a stored document. */
  fromDocument(document: DocumentRecord): Promise<CvAdded>;
}

export const CV_FAILED = "The CV could not be added.";

export function useCvs(): CvsState {
  const [cvs, setCvs] = useState<CvSummary[] | null>(null);
  const [canUpload, setCanUpload] = useState(false);
  const [adding, setAdding] = useState(false);
  const running = useRef(false);

  const load = useCallback(
    () =>
      serviceRequest<{ cvs?: CvSummary[]; can_upload?: boolean }>("/api/cvs")
        .then((answer) => {
          setCvs(answer?.cvs ?? []);
          setCanUpload(answer?.can_upload === true);
        })
        // Without CVs the form offers its empty entry and the session is created without one.
        .catch(() => setCvs((current) => current ?? [])),
    [],
  );

  useEffect(() => {
    void load();
  }, [load]);

  const add = useCallback(
    async (send: () => Promise<CvAdded | undefined>) => {
      if (running.current) throw new Error("A CV is already being added.");
      running.current = true;
      setAdding(true);
      try {
        const added = await send();
        if (!added) throw new Error(CV_FAILED);
        // The new CV joins the list at once, even if the reload below fails.
        setCvs((current) => [added.cv, ...(current ?? []).filter((cv) => cv.id !== added.cv.id)]);
        await load();
        return added;
      } catch (failure) {
        throw new Error(failureText(failure, CV_FAILED));
      } finally {
        running.current = false;
        setAdding(false);
      }
    },
    [load],
  );

  const upload = useCallback(
    (file: File) =>
      add(() => {
        const problem = cvFileProblem(file);
        if (problem) return Promise.reject(new Error(problem));
        const form = new FormData();
        form.append("file", file, file.name);
        return serviceRequest<CvAdded>("/api/cvs/upload", { method: "POST", form });
      }),
    [add],
  );

  const fromDocument = useCallback(
    (document: DocumentRecord) =>
      add(() => serviceRequest<CvAdded>(`/api/documents/${String(document.id)}/cv`, { method: "POST", body: {} })),
    [add],
  );

  return { cvs, canUpload, adding, upload, fromDocument };
}
