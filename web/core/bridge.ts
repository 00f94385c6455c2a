// The page side of the desktop shell's command bridge. The host injects `window.__TORVEL_BRIDGE__` into
// every page of its own origin before any page script runs; a plain browser has no such global.

export type Unlisten = () => void;

export interface NativeBridge {
  /** Resolves with the command's JSON value or rejects with its error text (a string). */
  invoke(name: string, args?: Record<string, unknown>): Promise<unknown>;
  /** Subscribes to a native event; resolves with the operation that ends the subscription. */
  listen(event: string, handler: (payload: unknown) => void): Promise<Unlisten>;
}

declare global {
  interface Window {
    __TORVEL_BRIDGE__?: NativeBridge;
  }
}

function bridge(): NativeBridge | undefined {
  return typeof window === "undefined" ? undefined : window.__TORVEL_BRIDGE__;
}

/** True exactly when the page runs inside the desktop shell with the command bridge present. */
export const isDesktopShell: boolean = bridge() !== undefined;

export function invoke<T = unknown>(name: string, args: Record<string, unknown> = {}): Promise<T> {
  const b = bridge();
  if (!b) return Promise.reject("The desktop program is needed for this.");
  return b.invoke(name, args) as Promise<T>;
}

export function listen<T = unknown>(event: string, handler: (payload: T) => void): Promise<Unlisten> {
  const b = bridge();
  if (!b) return Promise.resolve(() => {});
  return b.listen(event, handler as (payload: unknown) => void);
}
