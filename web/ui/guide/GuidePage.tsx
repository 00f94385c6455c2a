// The stand-alone guide at "/guide": open to everyone, signed in or not.

import { ArrowLeft } from "lucide-react";
import { useNavigate } from "react-router-dom";
import { ThemedLogo } from "../theme/ThemedLogo";
import { GuideView } from "./GuideView";
import "./guide.css";

export function GuidePage() {
  const navigate = useNavigate();
  return (
    <div className="tv-page tv-guide-page" data-route="guide">
      <header className="tv-guide-bar">
        <button
          type="button"
          className="tv-btn tv-btn-sm tv-btn-icon"
          title="Back"
          aria-label="Back"
          onClick={() => navigate("/dashboard")}
        >
          <ArrowLeft size={16} aria-hidden="true" />
        </button>
        <ThemedLogo size={32} />
        <div className="tv-guide-bar-text">
          <b>How to use Torvel</b>
          <span>Short narrated videos for your first interview</span>
        </div>
      </header>
      <main className="tv-guide-page-main">
        <GuideView />
      </main>
    </div>
  );
}
