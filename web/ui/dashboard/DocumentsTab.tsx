import { FileScan, FileText, Trash2, Upload } from "lucide-react";
import { useState, type ChangeEvent, type DragEvent } from "react";
import type { DocumentRecord } from "../../core/service/records";
import { ACCEPTED_TYPES, MAX_DOCUMENTS, MAX_DOCUMENT_MB, isPictureName, wordEstimate } from "./documents";
import { formatDay } from "./sessions";
import type { DocumentActions } from "./useDocumentActions";

export interface DocumentsTabProps {
  documents: readonly DocumentRecord[];
  actions: DocumentActions;
  /** Makes a CV of a document that reads like one; only offered where the service can. */
  onUseAsCv?(document: DocumentRecord): void;
  addingCv?: boolean;
}

interface RowProps {
  document: DocumentRecord;
  actions: DocumentActions;
  onUseAsCv?(document: DocumentRecord): void;
  addingCv?: boolean;
}

function DocumentRow({ document, actions, onUseAsCv, addingCv }: RowProps) {
  const Icon = isPictureName(document.filename) ? FileScan : FileText;
  const awaiting = actions.confirming !== null && actions.confirming === document.id;
  const words = wordEstimate(document.characters);
  const day = formatDay(document.created_at);
  return (
    <li className="tv-doc-row">
      <Icon size={18} aria-hidden="true" className="tv-doc-icon" />
      <div className="tv-doc-main">
        <div className="tv-doc-name" title={document.filename}>
          {document.filename}
        </div>
        <div className="tv-session-details">
          {day ? <span>{day}</span> : null}
          {words ? <span>{words}</span> : null}
        </div>
      </div>
      {awaiting ? (
        <div className="tv-doc-confirm">
          <button type="button" className="tv-btn tv-btn-sm" onClick={() => actions.setConfirming(null)}>
            Keep
          </button>
          <button type="button" className="tv-btn tv-btn-sm tv-btn-danger" onClick={() => void actions.remove(document)}>
            <Trash2 size={14} aria-hidden="true" /> Delete
          </button>
        </div>
      ) : (
        <div className="tv-doc-actions">
          {onUseAsCv && document.looks_like_cv === true ? (
            <button
              type="button"
              className="tv-btn tv-btn-sm tv-btn-outline"
              disabled={addingCv}
              aria-label={`Use ${document.filename} as my CV`}
              onClick={() => onUseAsCv(document)}
            >
              Use as my CV
            </button>
          ) : null}
          <button
            type="button"
            className="tv-btn tv-btn-sm tv-btn-icon tv-btn-danger"
            title="Remove"
            aria-label={`Remove ${document.filename}`}
            onClick={() => actions.setConfirming(document.id)}
          >
            <Trash2 size={14} aria-hidden="true" />
          </button>
        </div>
      )}
    </li>
  );
}

/** The documents the service answers from besides the CV: the list, and the zone that adds files. */
export function DocumentsTab({ documents, actions, onUseAsCv, addingCv }: DocumentsTabProps) {
  const [dragging, setDragging] = useState(false);
  const full = documents.length >= MAX_DOCUMENTS;
  const chooserOff = actions.uploading || full;

  async function chosen(event: ChangeEvent<HTMLInputElement>) {
    const input = event.currentTarget;
    const files = Array.from(input.files ?? []);
    await actions.add(files);
    // Lets the same file be chosen again.
    input.value = "";
  }

  function over(event: DragEvent) {
    event.preventDefault();
    if (!dragging) setDragging(true);
  }

  function leave(event: DragEvent<HTMLElement>) {
    const next = event.relatedTarget as Node | null;
    if (next && event.currentTarget.contains(next)) return;
    setDragging(false);
  }

  function drop(event: DragEvent) {
    // The web view must never open a dropped file itself.
    event.preventDefault();
    setDragging(false);
    if (actions.uploading) return;
    void actions.add(Array.from(event.dataTransfer?.files ?? []));
  }

  return (
    <div className="tv-columns">
      <section className="tv-card tv-docs" aria-labelledby="tv-docs-title">
        <header className="tv-card-head">
          <div>
            <h2 id="tv-docs-title" className="tv-card-title">
              Your documents
            </h2>
            <p className="tv-card-sub">{`${documents.length} of ${MAX_DOCUMENTS} files`}</p>
          </div>
        </header>
        {documents.length === 0 ? (
          <p className="tv-empty">No documents yet. Torvel already uses the CV you choose for each interview.</p>
        ) : (
          <ul className="tv-doc-list">
            {documents.map((document) => (
              <DocumentRow
                key={String(document.id)}
                document={document}
                actions={actions}
                onUseAsCv={onUseAsCv}
                addingCv={addingCv}
              />
            ))}
          </ul>
        )}
      </section>

      <section
        className={dragging ? "tv-card tv-drop tv-drop-over" : "tv-card tv-drop"}
        aria-labelledby="tv-drop-title"
        onDragEnter={over}
        onDragOver={over}
        onDragLeave={leave}
        onDrop={drop}
      >
        <Upload size={28} aria-hidden="true" className="tv-drop-icon" />
        <h2 id="tv-drop-title" className="tv-card-title">
          {dragging ? "Drop to add" : "Add documents"}
        </h2>
        <p className="tv-muted tv-drop-text">
          Drag files here, or choose them. PDF (also scanned), Word, text or a photo of a page, up to{" "}
          {MAX_DOCUMENT_MB} MB each.
        </p>
        <input
          id="doc-file"
          type="file"
          multiple
          accept={ACCEPTED_TYPES}
          className="tv-visually-hidden"
          disabled={chooserOff}
          onChange={(event) => void chosen(event)}
        />
        <label
          htmlFor="doc-file"
          className="tv-btn tv-btn-outline"
          aria-disabled={chooserOff ? "true" : undefined}
        >
          {actions.uploading ? "Working…" : "Choose files"}
        </label>
        {actions.progress ? (
          <p className="tv-drop-progress" role="status">
            {actions.progress}
          </p>
        ) : null}
        {full ? (
          <p className="tv-faint tv-drop-note">
            You have 20 documents, the most Torvel keeps. Remove one to add another.
          </p>
        ) : null}
      </section>
    </div>
  );
}
