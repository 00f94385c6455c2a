import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { BrowserRouter } from "react-router-dom";
import { isDesktopShell } from "../core/bridge";
import { App, ROUTER_FUTURE } from "./App";
import { installLinkInterceptor } from "./shell/linkInterceptor";
import { startThemeFollowing } from "./theme/theme";
import "./theme/fonts.css";
import "./theme/tokens.css";
import "./theme/blocks.css";
import "./signin/signin.css";
import "./dashboard/dashboard.css";

startThemeFollowing();
if (isDesktopShell) installLinkInterceptor();

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <BrowserRouter future={ROUTER_FUTURE}>
      <App />
    </BrowserRouter>
  </StrictMode>,
);
