// The rules of a problem report that do not depend on React: the system line, the picture limits, the
// screenshot's file name and the form the service receives.

import { invoke, isDesktopShell } from "../../core/bridge";

export const MAX_DESCRIPTION = 5000;
export const MIN_DESCRIPTION = 3;
export const MAX_PICTURE_BYTES = 8 * 1024 * 1024;

export const NOT_AN_IMAGE = "Choose an image (PNG or JPG).";
export const IMAGE_TOO_LARGE = "The image can be up to 8 MB.";
export const DESCRIPTION_TOO_SHORT = "Tell us what went wrong in a few words.";
export const RETAKE_FAILED = "Could not take a picture. Attach one instead.";
export const SEND_FAILED = "Your report could not be sent. Try again.";

/**
 * The operating system named by a user-agent text. Order matters: Android's text also says Linux, and
 * every iPhone and iPad text also says "like Mac OS X", so both are asked before the systems they mimic.
 */
export function operatingSystem(userAgent: string): string {
  const ua = userAgent.toLowerCase();
  if (ua.includes("windows")) return "Windows";
  if (ua.includes("iphone") || ua.includes("ipad")) return "iOS";
  if (ua.includes("mac os x") || ua.includes("macintosh")) return "macOS";
  if (ua.includes("android")) return "Android";
  if (ua.includes("linux")) return "Linux";
  return "Unknown";
}

export interface SystemFacts {
  /** The application version; empty while unknown (always in a plain browser). */
  version: string;
  desktop: boolean;
  userAgent: string;
  width: number;
  height: number;
}

/** "Torvel 1.2.3 · Desktop app · Windows · 1280×800", leaving out the items that are empty. */
export function systemLine({ version, desktop, userAgent, width, height }: SystemFacts): string {
  return [
    version ? `Torvel ${version}` : "",
    desktop ? "Desktop app" : "Web",
    operatingSystem(userAgent),
    `${width}×${height}`,
  ]
    .filter((item) => item !== "")
    .join(" · ");
}

/** The facts of this window, with the version asked for when the dialog opened. */
export function currentSystemFacts(version: string): SystemFacts {
  return {
    version,
    desktop: isDesktopShell,
    userAgent: typeof navigator === "undefined" ? "" : navigator.userAgent,
    width: window.innerWidth,
    height: window.innerHeight,
  };
}

/** The key that pastes on this computer, as the drop zone names it. */
export function pasteKey(platform: string): string {
  return platform.toLowerCase().includes("mac") ? "⌘" : "Ctrl";
}

/** Why a chosen or pasted file cannot be the picture, or undefined when it can. */
export function pictureProblem(file: { type: string; size: number }): string | undefined {
  if (!file.type.startsWith("image/")) return NOT_AN_IMAGE;
  if (file.size > MAX_PICTURE_BYTES) return IMAGE_TOO_LARGE;
  return undefined;
}

/** "screenshot.jpg" for a JPEG picture, "screenshot.png" for any other. */
export function screenshotFileName(contentType: string): string {
  return contentType === "image/jpeg" ? "screenshot.jpg" : "screenshot.png";
}

/** The bytes and content type of a base64 data address. */
export function dataUrlToBlob(dataUrl: string): Blob {
  const match = /^data:([^;,]*)(;[^,]*)?,(.*)$/s.exec(dataUrl);
  if (!match) throw new Error("Not a data address.");
  const [, type, params = "", payload] = match;
  if (!params.includes(";base64")) return new Blob([decodeURIComponent(payload)], { type });
  const binary = atob(payload);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i += 1) bytes[i] = binary.charCodeAt(i);
  return new Blob([bytes], { type });
}

export interface ReportContent {
  description: string;
  /** The picture as a data address, or null for none. */
  picture: string | null;
  system: string;
  page: string;
  desktop: boolean;
}

/** The multipart form of a report, as the service's problem-report address takes it. */
export function reportForm({ description, picture, system, page, desktop }: ReportContent): FormData {
  const form = new FormData();
  form.append("description", description.trim());
  form.append("app_name", desktop ? "Torvel desktop" : "Torvel web");
  form.append("system", system);
  form.append("page", page);
  if (picture) {
    const blob = dataUrlToBlob(picture);
    form.append("screenshot", blob, screenshotFileName(blob.type));
  }
  return form;
}

/**
 * A picture of the program's own window as a PNG data address, or null. A plain browser has none, and
 * any failure of the native capture gives none as well: the report simply goes without it.
 */
export async function takeWindowPicture(): Promise<string | null> {
  if (!isDesktopShell) return null;
  try {
    const base64 = await invoke<unknown>("capture_app_window");
    return typeof base64 === "string" && base64 !== "" ? `data:image/png;base64,${base64}` : null;
  } catch {
    return null;
  }
}

/**
 * The application version from the desktop shell, empty elsewhere or on failure. The small wrapper of
 * the application-information commands is loaded only when a report dialog opens.
 */
export async function applicationVersion(): Promise<string> {
  if (!isDesktopShell) return "";
  try {
    const { readAppVersion } = await import("./appInfo");
    return await readAppVersion();
  } catch {
    return "";
  }
}

/** Reads a file into a data address. */
export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(reader.error ?? new Error("The file could not be read."));
    reader.readAsDataURL(file);
  });
}
