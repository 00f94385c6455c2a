import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { apiBase } from "../config";
import { refreshTokens, serviceRequest } from "./client";
import { ServiceError, ServiceUnreachableError } from "./errors";
import { LEGACY_USER_ID_KEY, TOKENS_KEY, TokenStore } from "./tokenStore";
import { deferred, json, recordFetch, text } from "./recordedFetch.testutil";

const REFRESH_URL = `${apiBase}/api/v1/auth/refresh`;
const B = `${apiBase}/api/v1/torvel`;

function storeTokens(access?: string, refresh?: string) {
  TokenStore.write({ access_token: access, refresh_token: refresh });
}

async function failure(promise: Promise<unknown>): Promise<ServiceError> {
  const error = await promise.then(
    () => undefined,
    (e: unknown) => e,
  );
  expect(error).toBeInstanceOf(ServiceError);
  return error as ServiceError;
}

/** Lets the zero-delay timer that drops a settled renewal run. */
const nextTurn = () => new Promise((resolve) => setTimeout(resolve, 0));

beforeEach(() => localStorage.clear());
afterEach(async () => {
  vi.unstubAllGlobals();
  await nextTurn();
});

describe("serviceRequest without a usable request", () => {
  it("fails with 401 and sends nothing when no access token is stored", async () => {
    const { requests } = recordFetch();
    for (const stored of [null, "not json", JSON.stringify({ refresh: "r" })]) {
      if (stored === null) localStorage.removeItem(TOKENS_KEY);
      else localStorage.setItem(TOKENS_KEY, stored);
      const error = await failure(serviceRequest("/api/sessions"));
      expect([error.status, error.message, error.body]).toEqual([401, "Please sign in.", undefined]);
    }
    expect(requests).toHaveLength(0);
  });

  it("turns a route refusal into a ServiceError with no body and sends nothing", async () => {
    storeTokens("a1", "r1");
    const { requests } = recordFetch();
    const notFound = await failure(serviceRequest("/api/sessions/1/transcript", { method: "PATCH", body: {} }));
    expect([notFound.status, notFound.message, notFound.body]).toEqual([404, "This feature is not available.", undefined]);
    const noAudio = await failure(serviceRequest("/api/transcribe", { method: "POST", form: new FormData() }));
    expect([noAudio.status, noAudio.message]).toEqual([400, "No audio to transcribe."]);
    expect(requests).toHaveLength(0);
  });
});

describe("serviceRequest on the wire", () => {
  beforeEach(() => storeTokens("a1", "r1"));

  it("sends JSON bodies as JSON, even an empty object, and lets the HTTP layer type forms", async () => {
    const { requests } = recordFetch();
    await serviceRequest("/api/sessions/s1/extend", { method: "post" });
    await serviceRequest("/api/sessions?ignored=1");
    const data = new FormData();
    data.append("file", new File(["hi"], "hi.txt"));
    await serviceRequest("/api/documents/upload", { method: "POST", form: data });

    const [extend, list, upload] = requests;
    expect(extend).toMatchObject({ url: `${B}/console/sessions/s1/extend`, method: "POST", body: "{}" });
    expect(extend.headers).toEqual({ authorization: "Bearer a1", "content-type": "application/json" });
    expect(list).toMatchObject({ url: `${B}/console/sessions?limit=50`, method: "GET", body: undefined });
    expect(list.headers).toEqual({ authorization: "Bearer a1" });
    expect(upload.method).toBe("POST");
    expect(upload.headers).toEqual({ authorization: "Bearer a1" });
    expect(upload.body).toBeInstanceOf(FormData);
    expect(((upload.body as FormData).get("file") as File).name).toBe("hi.txt");
  });

  it("returns the shaped body, and passes an empty body through the shaper", async () => {
    recordFetch((_r, i) => (i === 0 ? json(200, { sessions: [{ id: 1, is_open: false, closed_at: null }] }) : text(200, "")));
    expect(await serviceRequest("/api/sessions")).toEqual({
      sessions: [{ id: 1, is_open: false, closed_at: null, summary_notes: null, expired: true }],
    });
    expect(await serviceRequest("/api/sessions")).toEqual({ sessions: [] });
  });

  it("reports non-2xx answers with the service's message and body", async () => {
    const answers = [
      json(409, { detail: "This session has ended." }),
      text(502, "<html>Bad gateway</html>"),
      json(422, { detail: [{ msg: "a" }, { loc: ["x"] }, { msg: "b" }] }),
    ];
    recordFetch((_r, i) => answers[i]);
    const ended = await failure(serviceRequest("/api/sessions/1/transcript", { method: "POST", body: { text: "x" } }));
    expect([ended.status, ended.message, ended.body]).toEqual([409, "This session has ended.", { detail: "This session has ended." }]);
    const html = await failure(serviceRequest("/api/documents"));
    expect([html.status, html.message, html.body]).toEqual([502, "Request failed.", {}]);
    const invalid = await failure(serviceRequest("/api/documents"));
    expect(invalid.message).toBe("a  b");
  });

  it("fails with 500 and the body when the answer cannot be shaped", async () => {
    recordFetch(() => json(200, { sessions: "oops" }));
    const error = await failure(serviceRequest("/api/sessions"));
    expect([error.status, error.message, error.body]).toEqual([500, "Request failed.", { sessions: "oops" }]);
  });

  it("turns a transport failure into the plain unreachable text, keeping the engine's error as its cause", async () => {
    for (const offline of [new TypeError("Failed to fetch"), new TypeError("Load failed")]) {
      recordFetch(() => Promise.reject(offline));
      const error = await serviceRequest("/api/sessions").catch((e: unknown) => e);
      expect(error).toBeInstanceOf(ServiceUnreachableError);
      expect(error).not.toBeInstanceOf(ServiceError);
      expect((error as Error).message).toBe("Could not reach the Veridane service. Check that it is running and try again.");
      expect((error as Error).cause).toBe(offline);
    }
  });
});

describe("token renewal on 401", () => {
  beforeEach(() => storeTokens("old", "r1"));

  it("shares one renewal among concurrent 401s and repeats each call with the new token", async () => {
    const renewal = deferred<Response>();
    const { requests } = recordFetch((request) => {
      if (request.url === REFRESH_URL) return renewal.promise;
      if (request.headers.authorization === "Bearer old") return json(401, { detail: "Token expired." });
      return json(200, { from: request.url });
    });
    const calls = [
      serviceRequest("/api/documents"),
      serviceRequest("/api/sessions/1"),
      serviceRequest("/api/cvs"),
    ];
    await vi.waitFor(() => expect(requests.filter((r) => r.url === REFRESH_URL)).toHaveLength(1));
    await nextTurn();
    renewal.resolve(json(200, { access_token: "new", refresh_token: "r2" }));
    await Promise.all(calls);

    const refreshes = requests.filter((r) => r.url === REFRESH_URL);
    expect(refreshes).toHaveLength(1);
    expect(refreshes[0].headers).toEqual({ "content-type": "application/json" });
    expect(JSON.parse(refreshes[0].body as string)).toEqual({ refresh_token: "r1" });
    const repeats = requests.filter((r) => r.url !== REFRESH_URL && r.headers.authorization === "Bearer new");
    expect(repeats.map((r) => r.url).sort()).toEqual(
      [`${B}/console/documents`, `${B}/console/sessions/1`, "http://localhost:8710/api/v1/cvs?page=1&page_size=50"].sort(),
    );
    expect(TokenStore.read()).toEqual({ access: "new", refresh: "r2" });
  });

  it("a refused renewal clears the stored pair; the call fails with its own 401", async () => {
    localStorage.setItem(LEGACY_USER_ID_KEY, "u-1");
    recordFetch((request) =>
      request.url === REFRESH_URL ? json(401, { detail: "Refresh token revoked." }) : json(401, { error: "Session expired." }),
    );
    const error = await failure(serviceRequest("/api/sessions"));
    expect([error.status, error.message]).toEqual([401, "Session expired."]);
    expect(localStorage.getItem(TOKENS_KEY)).toBeNull();
    expect(localStorage.getItem(LEGACY_USER_ID_KEY)).toBeNull();
  });

  it("does not renew a second time when the repeated call gets 401 again", async () => {
    const { requests } = recordFetch((request) =>
      request.url === REFRESH_URL ? json(200, { access_token: "new", refresh_token: "r2" }) : json(401, {}),
    );
    const error = await failure(serviceRequest("/api/sessions"));
    expect([error.status, error.message]).toEqual([401, "Request failed."]);
    expect(requests.map((r) => r.url === REFRESH_URL)).toEqual([false, true, false]);
    expect(TokenStore.read()).toEqual({ access: "new", refresh: "r2" });
  });

  it("without a refresh token fails with the 401 and asks for no renewal", async () => {
    storeTokens("old", undefined);
    const { requests } = recordFetch(() => json(401, { detail: { message: "Not signed in." } }));
    const error = await failure(serviceRequest("/api/sessions"));
    expect(error.message).toBe("Not signed in.");
    expect(requests).toHaveLength(1);
    expect(await refreshTokens()).toBe(false);
  });

  it("a transport failure of the renewal fails every waiting call and keeps the tokens", async () => {
    const down = new TypeError("network down");
    recordFetch((request) => (request.url === REFRESH_URL ? Promise.reject(down) : json(401, {})));
    const results = await Promise.allSettled([serviceRequest("/api/sessions"), serviceRequest("/api/documents")]);
    for (const result of results) {
      expect(result.status).toBe("rejected");
      const reason = (result as PromiseRejectedResult).reason as Error;
      expect(reason).toBeInstanceOf(ServiceUnreachableError);
      expect(reason.cause).toBe(down);
    }
    expect(TokenStore.read()).toEqual({ access: "old", refresh: "r1" });
  });

  it("keeps a settled renewal for the rest of the turn and starts a new one after it", async () => {
    let issued = 0;
    const { requests } = recordFetch(() => json(200, { access_token: `a${++issued}`, refresh_token: `r${issued + 1}` }));
    const first = refreshTokens();
    expect(await first).toBe(true);
    expect(refreshTokens()).toBe(first);
    await nextTurn();
    expect(await refreshTokens()).toBe(true);
    expect(requests).toHaveLength(2);
    expect(JSON.parse(requests[1].body as string)).toEqual({ refresh_token: "r2" });
  });
});

describe("renewal shared with the program's other window", () => {
  beforeEach(() => storeTokens("a1", "r1"));
  afterEach(() => vi.unstubAllGlobals());

  // Runs lock holders one after another, as the browser does for windows of one origin.
  function stubLocks() {
    let queue: Promise<unknown> = Promise.resolve();
    const request = vi.fn((_name: string, callback: () => Promise<unknown>) => {
      const run = queue.then(callback);
      queue = run.catch(() => undefined);
      return run;
    });
    vi.stubGlobal("navigator", { ...navigator, locks: { request } });
    return request;
  }

  it("uses the pair the other window stored while this one's request was refused", async () => {
    stubLocks();
    const { requests } = recordFetch((r) => (r.headers.authorization === "Bearer a2" ? json(200, { sessions: [] }) : json(401, {})));
    const first = serviceRequest("/api/sessions");
    storeTokens("a2", "r2"); // the other window renewed meanwhile
    await expect(first).resolves.toEqual({ sessions: [] });
    expect(requests.map((r) => r.url)).not.toContain(REFRESH_URL);
    expect(TokenStore.read()).toEqual({ access: "a2", refresh: "r2" });
  });

  it("renews inside the shared lock and uses the pair another window stored while it waited", async () => {
    const request = stubLocks();
    let releaseOther!: () => void;
    // The other window holds the lock and stores its new pair before letting go.
    void request("torvel-token-renewal", () => new Promise<void>((resolve) => (releaseOther = resolve)));
    const { requests } = recordFetch((r) => (r.headers.authorization === "Bearer a2" ? json(200, { sessions: [] }) : json(401, {})));
    const mine = serviceRequest("/api/sessions");
    await vi.waitFor(() => expect(request).toHaveBeenCalledTimes(2));
    TokenStore.write({ access_token: "a2", refresh_token: "r2" });
    releaseOther();
    await expect(mine).resolves.toEqual({ sessions: [] });
    expect(requests.map((r) => r.url)).not.toContain(REFRESH_URL);
  });

  it("keeps the new pair when its own renewal is refused because the other window renewed first", async () => {
    recordFetch((r) => {
      if (r.url === REFRESH_URL) {
        storeTokens("a2", "r2"); // the other window's renewal lands meanwhile
        return json(401, { detail: "Refresh token revoked." });
      }
      return r.headers.authorization === "Bearer a2" ? json(200, { sessions: [] }) : json(401, {});
    });
    await expect(serviceRequest("/api/sessions")).resolves.toEqual({ sessions: [] });
    expect(TokenStore.read()).toEqual({ access: "a2", refresh: "r2" });
  });

  it("still signs out when the refused pair is the stored one", async () => {
    stubLocks();
    recordFetch((r) => (r.url === REFRESH_URL ? json(401, {}) : json(401, {})));
    const error = await failure(serviceRequest("/api/sessions"));
    expect(error.status).toBe(401);
    expect(localStorage.getItem(TOKENS_KEY)).toBeNull();
  });
});
