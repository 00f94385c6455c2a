import type { ReactNode } from "react";
import { Navigate } from "react-router-dom";
import { SignInScreen } from "../signin/SignInScreen";
import { useAccount } from "./AccountContext";

export function LoadingScreen() {
  return (
    <main className="tv-page tv-loading" aria-busy="true">
      <p className="tv-muted">Loading…</p>
    </main>
  );
}

/** Shows its screen only to a signed-in user; anyone else gets the sign-in screen at the same address. */
export function RequireSignedIn({ children }: { children: ReactNode }) {
  const { status } = useAccount();
  if (status === "loading") return <LoadingScreen />;
  if (status === "ready") return <>{children}</>;
  return <SignInScreen />;
}

/** "/" and "/auth/callback": the sign-in screen, or on to the dashboard once signed in. */
export function SignInRoute() {
  const { status } = useAccount();
  if (status === "loading") return <LoadingScreen />;
  if (status === "ready") return <Navigate to="/dashboard" replace />;
  return <SignInScreen />;
}
