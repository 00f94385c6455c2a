// The dashboard against a stand-in of the service's console routes, answering the page's fetch. Tests
// change `state` to shape what the service lists, or `override` one route to make it fail or wait.
import { render } from "@testing-library/react";
import { MemoryRouter, Route, Routes, useLocation } from "react-router-dom";
import { json, recordFetch, type Answer, type RecordedRequest } from "../../core/service/recordedFetch.testutil";
import { ROUTER_FUTURE } from "../App";
import { AccountProvider } from "../shell/AccountContext";
import { USER, storeTokens } from "../testing/fakeService";
import { HomeScreen } from "./HomeScreen";

export interface ServiceSession {
  id: string;
  title: string;
  mode?: string;
  language?: string;
  company?: string;
  role?: string;
  created_at?: string;
  closed_at?: string | null;
  is_open?: boolean;
  summary?: string | null;
}

export function session(fields: Partial<ServiceSession> & { id: string }): ServiceSession {
  return {
    title: `Session ${fields.id}`,
    mode: "non-coding",
    language: "en",
    company: "",
    role: "",
    created_at: "2026-03-05T10:00:00Z",
    closed_at: "2026-03-05T11:00:00Z",
    is_open: false,
    summary: null,
    ...fields,
  };
}

export interface ServiceState {
  sessions: ServiceSession[];
  documents: Array<{ id: string; filename: string; created_at?: string; characters?: number }>;
  cvs: Array<{ id: string; title: string; is_primary?: boolean; ats_score?: number }>;
  /** Answers a "METHOD /path" (path without query) instead of the stand-in. */
  override: Record<string, (request: RecordedRequest) => Answer>;
}

export function dashboardService(initial: Partial<ServiceState> = {}) {
  const state: ServiceState = { sessions: [], documents: [], cvs: [], override: {}, ...initial };
  let nextDocument = 1;
  const { requests } = recordFetch((request) => {
    const path = new URL(request.url).pathname;
    const key = `${request.method} ${path}`;
    const override = state.override[key];
    if (override) return override(request);
    if (key === "GET /api/v1/torvel/me") return json(200, { user: { email: USER.email } });
    if (key === "GET /api/v1/torvel/console/sessions") return json(200, { sessions: state.sessions });
    if (key === "GET /api/v1/torvel/console/documents") return json(200, { documents: state.documents });
    if (key === "GET /api/v1/cvs") return json(200, { items: state.cvs });
    if (key === "POST /api/v1/torvel/console/sessions") {
      const body = JSON.parse(request.body as string);
      return json(201, { session: { ...session({ id: "new-1", title: body.title }), closed_at: null, is_open: true } });
    }
    if (key === "POST /api/v1/torvel/console/documents") {
      const file = (request.body as FormData).get("file") as File;
      const document = { id: `d${nextDocument++}`, filename: file.name, created_at: "2026-03-05T10:00:00Z", characters: 600 };
      state.documents.push(document);
      return json(201, document);
    }
    const removal = /^DELETE \/api\/v1\/torvel\/console\/documents\/(.+)$/.exec(key);
    if (removal) {
      state.documents = state.documents.filter((document) => document.id !== removal[1]);
      return json(200, { message: "Document deleted." });
    }
    return json(404, { detail: "Not found." });
  });
  return { state, requests };
}

/** Requests of one method to one service path (query ignored). */
export function sent(requests: RecordedRequest[], method: string, path: string): RecordedRequest[] {
  return requests.filter((request) => request.method === method && new URL(request.url).pathname === path);
}

function Landed() {
  const location = useLocation();
  return <p data-testid="landed">{location.pathname}</p>;
}

/** The dashboard as the signed-in route shows it, with a marker where a session would open. */
export function openDashboard() {
  storeTokens();
  return render(
    <MemoryRouter initialEntries={["/dashboard"]} future={ROUTER_FUTURE}>
      <AccountProvider>
        <Routes>
          <Route path="/dashboard" element={<HomeScreen />} />
          <Route path="/session/:id" element={<Landed />} />
        </Routes>
      </AccountProvider>
    </MemoryRouter>,
  );
}
