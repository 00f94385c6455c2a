// The videos, and under them the written guide behind a toggle (closed at first).

import { ChevronDown, ChevronUp, FileText } from "lucide-react";
import { useState } from "react";
import { VideoGuide } from "./VideoGuide";
import { WrittenGuide } from "./WrittenGuide";
import "./guide.css";

export function GuideView() {
  const [open, setOpen] = useState(false);
  const Chevron = open ? ChevronUp : ChevronDown;
  return (
    <div className="tv-guide-view">
      <VideoGuide />
      <button type="button" className="tv-guide-toggle" aria-expanded={open} onClick={() => setOpen((was) => !was)}>
        <FileText size={16} aria-hidden="true" />
        <span>{open ? "Hide the written guide" : "Prefer reading? Open the written guide, with the Chrome extension and phone steps"}</span>
        <Chevron size={16} aria-hidden="true" />
      </button>
      {open ? <WrittenGuide /> : null}
    </div>
  );
}
