// Opens the problem-report dialog from any screen. The picture of the window is taken first, so that it
// shows the screen as the user saw it, not the dialog.

import { Bug } from "lucide-react";
import { useRef, useState } from "react";
import { ReportProblemDialog } from "./ReportProblemDialog";
import { takeWindowPicture } from "./report";

export type ReportButtonVariant = "button" | "nav" | "icon";

export interface ReportProblemButtonProps {
  /** Where the report is started, sent with it, e.g. "Dashboard · History". */
  page: string;
  variant?: ReportButtonVariant;
  label?: string;
  className?: string;
}

const TAKING = "Taking a picture…";

export function ReportProblemButton({
  page,
  variant = "button",
  label = "Report a problem",
  className,
}: ReportProblemButtonProps) {
  const [taking, setTaking] = useState(false);
  const takingNow = useRef(false);
  const opener = useRef<HTMLButtonElement>(null);
  const [dialog, setDialog] = useState<{ picture: string | null } | null>(null);

  async function press() {
    if (takingNow.current || dialog) return;
    takingNow.current = true;
    setTaking(true);
    const picture = await takeWindowPicture();
    takingNow.current = false;
    setTaking(false);
    setDialog({ picture });
  }

  const extra = className ? ` ${className}` : "";
  const text = taking ? TAKING : label;
  let button;
  if (variant === "nav") {
    button = (
      <button ref={opener} type="button" className={`tv-nav-item${extra}`} title={label} disabled={taking} onClick={() => void press()}>
        <Bug size={18} aria-hidden="true" />
        <span className="tv-nav-label">{text}</span>
      </button>
    );
  } else if (variant === "icon") {
    button = (
      <button
        ref={opener}
        type="button"
        className={`tv-btn tv-btn-sm tv-btn-icon${extra}`}
        title={label}
        aria-label={label}
        disabled={taking}
        onClick={() => void press()}
      >
        <Bug size={15} aria-hidden="true" />
      </button>
    );
  } else {
    button = (
      <button ref={opener} type="button" className={`tv-btn tv-btn-sm${extra}`} disabled={taking} onClick={() => void press()}>
        <Bug size={14} aria-hidden="true" /> {text}
      </button>
    );
  }

  return (
    <>
      {button}
      {dialog ? (
        <ReportProblemDialog
          initialPicture={dialog.picture}
          page={page}
          returnFocusTo={opener}
          onClose={() => setDialog(null)}
        />
      ) : null}
    </>
  );
}
