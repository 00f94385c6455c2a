import { useEffect, useRef, type ReactNode } from "react";
import { Navigate, Route, Routes } from "react-router-dom";
import { isDesktopShell } from "../core/bridge";
import { applyHiddenSetting, readHiddenSetting } from "../core/hiddenSetting";
import { HomeScreen } from "./dashboard/HomeScreen";
import { GuidePage } from "./guide/GuidePage";
import { SessionSummaryPage } from "./history/SessionSummaryPage";
import { CompanionPreviewPage } from "./panel/CompanionPreviewPage";
import { PanelPage } from "./panel/PanelPage";
import { LiveSessionScreen } from "./session/LiveSessionScreen";
import { AccountProvider } from "./shell/AccountContext";
import { LinkFailureNotice } from "./shell/LinkFailureNotice";
import { RequireSignedIn, SignInRoute } from "./shell/guards";

/** Router options shared by the page and its tests: the v7 behaviour, chosen now. */
export const ROUTER_FUTURE = { v7_startTransition: true, v7_relativeSplatPath: true } as const;

function Guarded({ children }: { children: ReactNode }) {
  return <RequireSignedIn>{children}</RequireSignedIn>;
}

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<SignInRoute />} />
      <Route path="/auth/callback" element={<SignInRoute />} />
      <Route path="/dashboard" element={<Guarded><HomeScreen /></Guarded>} />
      <Route path="/session/:id" element={<Guarded><LiveSessionScreen /></Guarded>} />
      <Route path="/history/:id" element={<Guarded><SessionSummaryPage /></Guarded>} />
      <Route path="/session/:id/mobile" element={<Guarded><CompanionPreviewPage /></Guarded>} />
      <Route path="/guide" element={<GuidePage />} />
      <Route path="/panel/:id" element={<Guarded><PanelPage /></Guarded>} />
      <Route path="*" element={<Navigate to="/" replace />} />
    </Routes>
  );
}

export function App() {
  // The windows' capture exclusion follows the stored preference from the start of every page.
  const applied = useRef(false);
  useEffect(() => {
    if (!isDesktopShell || applied.current) return;
    applied.current = true;
    applyHiddenSetting(readHiddenSetting()).catch(() => {});
  }, []);

  return (
    <AccountProvider>
      <AppRoutes />
      <LinkFailureNotice />
    </AccountProvider>
  );
}
