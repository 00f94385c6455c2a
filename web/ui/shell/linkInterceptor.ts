// Desktop shell only: links to other web sites open in the system's browser instead of replacing the
// page in the program's window. Links marked `data-in-app` (the website sign-in) stay in the window.

import { invoke } from "../../core/bridge";
import { reportLinkFailure } from "./linkFailures";

export interface LinkInterceptorOptions {
  /** Opens an address outside the program; by default the shell's opener command. */
  openExternal?: (url: string) => Promise<unknown>;
  /** Told when the system opened nothing; by default the page's link-failure notice. */
  onFailure?: (url: string) => void;
  target?: Document;
}

const openWithSystem = (url: string) => invoke("plugin:opener|open_url", { url });

/** The address a click should send to the system browser, or undefined to let the web view handle it. */
export function externalAddress(link: Element, pageAddress: string): string | undefined {
  if (link.hasAttribute("data-in-app")) return undefined;
  const href = link.getAttribute("href");
  if (href === null) return undefined;
  let resolved: URL;
  let page: URL;
  try {
    page = new URL(pageAddress);
    resolved = new URL(href, page);
  } catch {
    return undefined;
  }
  if (resolved.protocol !== "http:" && resolved.protocol !== "https:") return undefined;
  // A custom-scheme page may report an opaque origin, so compare scheme and host directly.
  if (resolved.protocol === page.protocol && resolved.host === page.host) return undefined;
  return resolved.href;
}

/** Installs the capture-phase click listener; gives the operation that removes it. */
export function installLinkInterceptor(options: LinkInterceptorOptions = {}): () => void {
  const { openExternal = openWithSystem, onFailure = reportLinkFailure, target = document } = options;
  const onClick = (event: MouseEvent) => {
    const start = event.target as Element | null;
    const link = typeof start?.closest === "function" ? start.closest("a[href]") : null;
    if (!link) return;
    const address = externalAddress(link, target.location?.href ?? globalThis.location.href);
    if (address === undefined) return;
    event.preventDefault();
    Promise.resolve()
      .then(() => openExternal(address))
      .catch((error) => {
        console.error("Could not open link:", error);
        onFailure(address);
      });
  };
  target.addEventListener("click", onClick, true);
  return () => target.removeEventListener("click", onClick, true);
}
