// A small stand-in for the service's sign-in and current-user endpoints, answering the page's fetch.
// The real service is exercised by the browser suites; these tests are about what the screens do.
import { configure } from "@testing-library/react";
import { json, recordFetch, type Answer, type RecordedRequest } from "../../core/service/recordedFetch.testutil";
import { TOKENS_KEY } from "../../core/service/tokenStore";

// Screens settle after a few promise turns; on a loaded 2-core machine that can exceed the 1 s default.
configure({ asyncUtilTimeout: 5000 });

export const USER = { email: "ada@example.com", password: "correct horse" };
export const GOOD_CODE = "code-123";

export interface FakeServiceOptions {
  /** Overrides the answer for the current-user request. */
  me?: (request: RecordedRequest) => Answer;
  /** Overrides the answer for the password sign-in. */
  login?: (request: RecordedRequest) => Answer;
}

const tokens = { access_token: "access-1", refresh_token: "refresh-1" };

export function fakeService(options: FakeServiceOptions = {}) {
  return recordFetch((request) => {
    const path = new URL(request.url).pathname;
    const body = typeof request.body === "string" ? JSON.parse(request.body) : {};
    switch (`${request.method} ${path}`) {
      case "POST /api/v1/auth/login":
        if (options.login) return options.login(request);
        return body.email === USER.email && body.password === USER.password
          ? json(200, { tokens })
          : json(401, { detail: "Incorrect e-mail or password." });
      case "POST /api/v1/torvel/sso/exchange":
        return body.code === GOOD_CODE ? json(200, { tokens }) : json(400, { detail: "This code has expired." });
      case "GET /api/v1/torvel/me":
        if (options.me) return options.me(request);
        return request.headers.authorization === `Bearer ${tokens.access_token}`
          ? json(200, { user: { id: "u1", email: USER.email } })
          : json(401, { detail: "Please sign in." });
      case "POST /api/v1/auth/refresh":
        return json(401, { detail: "Session expired." });
      case "POST /api/v1/auth/logout":
        return json(200, {});
      default:
        return json(404, { detail: "Not found." });
    }
  });
}

export function storeTokens(access = tokens.access_token, refresh = tokens.refresh_token): void {
  localStorage.setItem(TOKENS_KEY, JSON.stringify({ access, refresh }));
}

export function requestsTo(requests: RecordedRequest[], path: string): RecordedRequest[] {
  return requests.filter((request) => new URL(request.url).pathname === path);
}
