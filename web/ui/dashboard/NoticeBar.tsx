import { CircleAlert, CircleCheck, X } from "lucide-react";

export interface NoticeBarProps {
  kind: "error" | "success";
  text: string;
  onClose(): void;
}

/** One message under the page head, shown while it has text; its close button empties it. */
export function NoticeBar({ kind, text, onClose }: NoticeBarProps) {
  if (!text) return null;
  const error = kind === "error";
  const Icon = error ? CircleAlert : CircleCheck;
  return (
    <div
      className={`tv-notice ${error ? "tv-alert-error" : "tv-alert-ok"}`}
      role={error ? "alert" : "status"}
    >
      <Icon size={16} aria-hidden="true" className="tv-notice-icon" />
      <span className="tv-notice-text">{text}</span>
      <button type="button" className="tv-notice-close" aria-label="Close" title="Close" onClick={onClose}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
