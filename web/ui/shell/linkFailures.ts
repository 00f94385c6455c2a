// Addresses the system was asked to open and opened nothing for (no browser, an error). The notice
// that shows them subscribes here, so any part of the page can report one.

type Listener = (url: string) => void;
const listeners = new Set<Listener>();

export function reportLinkFailure(url: string): void {
  for (const listener of listeners) listener(url);
}

export function onLinkFailure(listener: Listener): () => void {
  listeners.add(listener);
  return () => listeners.delete(listener);
}
