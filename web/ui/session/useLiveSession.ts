import { useEffect, useMemo, useRef, useState, useSyncExternalStore } from "react";
import { useNavigate } from "react-router-dom";
import { LiveSession, type LiveSessionDeps, type LiveState } from "../../core/live/LiveSession";

/**
 * The engine's state as the screen draws it: everything but the clock and the sound meters. The clock's
 * once-a-second tick and the meters' several updates a second redraw only the parts that show them
 * (`useLiveValue`), not the whole screen.
 */
export type ScreenState = Omit<LiveState, OwnRedrawKey>;
type OwnRedrawKey = "elapsed" | "levels";
const ownRedraw: ReadonlySet<string> = new Set<OwnRedrawKey>(["elapsed", "levels"]);

const noSubscription = () => () => {};
const noState = () => undefined;

/** A reader of the engine's state that keeps the state it last returned while only the clock or the meters moved. */
function screenStateOf(engine: LiveSession): () => ScreenState {
  let shown: LiveState | undefined;
  return () => {
    const next = engine.getState();
    if (shown === undefined || !sameOnScreen(shown, next)) shown = next;
    return shown;
  };
}

/** Every field the same but those that redraw on their own. */
export function sameOnScreen(a: LiveState, b: LiveState): boolean {
  if (a === b) return true;
  for (const key of Object.keys(b) as (keyof LiveState)[]) {
    if (!ownRedraw.has(key) && !Object.is(a[key], b[key])) return false;
  }
  return true;
}

/**
 * The engine of the session in the address, for as long as the screen is shown. A new id, or leaving the
 * screen, disposes of the engine: its timers stop and its late responses are dropped.
 */
export function useLiveSession(
  sessionId: string,
  deps: Partial<LiveSessionDeps> = {},
): { engine: LiveSession | undefined; state: ScreenState | undefined } {
  const navigate = useNavigate();
  const navigateRef = useRef(navigate);
  navigateRef.current = navigate;
  const depsRef = useRef(deps);
  const [engine, setEngine] = useState<LiveSession>();

  useEffect(() => {
    const created = new LiveSession(sessionId, {
      navigate: (path, options) => navigateRef.current(path, options),
      ...depsRef.current,
    });
    setEngine(created);
    created.start();
    return () => created.dispose();
  }, [sessionId]);

  const read = useMemo(() => (engine ? screenStateOf(engine) : noState), [engine]);
  const state = useSyncExternalStore(engine?.subscribe ?? noSubscription, read);
  return { engine, state };
}

/**
 * A value computed from the session's state (its clock, its meters); the caller redraws only when that
 * value changes. `pick` must return a primitive (or the same object for the same input).
 */
export function useLiveValue<T>(engine: LiveSession, pick: (state: LiveState) => T): T {
  return useSyncExternalStore(engine.subscribe, () => pick(engine.getState()));
}
