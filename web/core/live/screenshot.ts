// Pictures of the user's screen for a screenshot answer: the desktop shell's native capture, or in a
// browser one frame of a screen the user picks in the browser's screen-sharing prompt.

import { invoke } from "../bridge";

/** Bytes of standard base64 text (RFC 4648, with padding). */
export function base64ToBytes(text: string): Uint8Array {
  const binary = atob(text);
  const bytes = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
  return bytes;
}

/** The screen as a PNG image, taken by the desktop shell. */
export async function captureDesktopScreen(run: typeof invoke = invoke): Promise<Blob> {
  const encoded = await run<string>("capture_screen");
  if (typeof encoded !== "string" || encoded === "") throw new Error("The screen could not be captured.");
  return new Blob([base64ToBytes(encoded) as BlobPart], { type: "image/png" });
}

/**
 * One frame of the screen the user chooses, as PNG. The stream plays in a video element that is never
 * shown; its tracks are stopped as soon as the frame is drawn, and also when anything fails.
 */
export async function captureBrowserScreen(): Promise<Blob> {
  const media = navigator.mediaDevices;
  if (!media || typeof media.getDisplayMedia !== "function") {
    throw new Error("This browser cannot share the screen.");
  }
  const stream = await media.getDisplayMedia({ video: true, audio: false });
  try {
    const video = document.createElement("video");
    video.muted = true;
    video.playsInline = true;
    video.srcObject = stream;
    const playing = new Promise<void>((resolve, reject) => {
      video.addEventListener("playing", () => resolve(), { once: true });
      video.addEventListener("error", () => reject(new Error("The shared screen could not be read.")), { once: true });
    });
    await video.play();
    await playing;
    const canvas = document.createElement("canvas");
    canvas.width = video.videoWidth;
    canvas.height = video.videoHeight;
    const context = canvas.getContext("2d");
    if (!context || canvas.width === 0 || canvas.height === 0) throw new Error("The shared screen could not be read.");
    context.drawImage(video, 0, 0, canvas.width, canvas.height);
    stream.getTracks().forEach((track) => track.stop());
    return await new Promise<Blob>((resolve, reject) => {
      canvas.toBlob((blob) => (blob ? resolve(blob) : reject(new Error("The shared screen could not be read."))), "image/png");
    });
  } finally {
    stream.getTracks().forEach((track) => track.stop());
  }
}
