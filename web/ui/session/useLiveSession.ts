import { useEffect, useRef, useState, useSyncExternalStore } from "react";
import { useNavigate } from "react-router-dom";
import { LiveSession, type LiveSessionDeps, type LiveState } from "../../core/live/LiveSession";

const noSubscription = () => () => {};
const noState = () => undefined;

/**
 * The engine of the session in the address, for as long as the screen is shown. A new id, or leaving the
 * screen, disposes of the engine: its timers stop and its late responses are dropped.
 */
export function useLiveSession(
  sessionId: string,
  deps: Partial<LiveSessionDeps> = {},
): { engine: LiveSession | undefined; state: LiveState | undefined } {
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

  const state = useSyncExternalStore(engine?.subscribe ?? noSubscription, engine?.getState ?? noState);
  return { engine, state };
}
