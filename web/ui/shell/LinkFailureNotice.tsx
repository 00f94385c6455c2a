// Tells the user that an address could not be opened outside the program, with the address to copy:
// a click that opens nothing must never pass without a word.

import { Check, Copy, ExternalLink, X } from "lucide-react";
import { useEffect, useState } from "react";
import { onLinkFailure } from "./linkFailures";
import { useCopied } from "./useCopied";

export function LinkFailureNotice() {
  const [address, setAddress] = useState("");
  const [copied, copy] = useCopied();
  useEffect(() => onLinkFailure(setAddress), []);
  if (!address) return null;
  return (
    <div className="tv-link-failure" role="alert">
      <ExternalLink size={16} aria-hidden="true" className="tv-notice-icon" />
      <div className="tv-link-failure-main">
        <p>No browser opened for this address. Copy it and open it in your browser:</p>
        <div className="tv-link-failure-row">
          <input
            className="tv-input"
            readOnly
            value={address}
            aria-label="Address to open"
            onFocus={(event) => event.currentTarget.select()}
          />
          <button type="button" className="tv-btn tv-btn-sm tv-btn-primary" onClick={() => copy(address)}>
            {copied ? <Check size={14} aria-hidden="true" /> : <Copy size={14} aria-hidden="true" />}
            {copied ? "Copied" : "Copy"}
          </button>
        </div>
      </div>
      <button type="button" className="tv-notice-close" aria-label="Close" title="Close" onClick={() => setAddress("")}>
        <X size={14} aria-hidden="true" />
      </button>
    </div>
  );
}
