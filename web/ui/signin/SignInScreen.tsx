// What a signed-out user sees: three ways in (the website, e-mail and password, and in the desktop shell
// a pasted code), or the offline card while the service cannot be reached. Every way ends in a refresh
// of the account, which replaces this screen once it is "ready".

import { useRef, useState, type FormEvent, type ReactNode } from "react";
import { isDesktopShell } from "../../core/bridge";
import { websiteBase } from "../../core/config";
import { clearManualSignIn, connectUrl, exchangeSignInCode, signInWithPassword } from "../../core/service/signIn";
import { useAccount } from "../shell/AccountContext";
import { ThemedLogo } from "../theme/ThemedLogo";

export const SIGN_IN_FAILED = "Sign-in failed.";

function AuthCard({ children, label }: { children: ReactNode; label: string }) {
  return (
    <main className="tv-page tv-auth">
      <section className="tv-card tv-card-accent tv-auth-card" aria-label={label}>
        <ThemedLogo size={64} />
        {children}
      </section>
    </main>
  );
}

function failureMessage(error: unknown): string {
  if (error instanceof Error && error.message) return error.message;
  if (typeof error === "string" && error) return error;
  return SIGN_IN_FAILED;
}

export function SignInScreen() {
  const account = useAccount();
  const [email, setEmail] = useState("");
  const [password, setPassword] = useState("");
  const [code, setCode] = useState("");
  const [error, setError] = useState("");
  const [busy, setBusy] = useState(false);
  const running = useRef(false);

  async function attempt(action?: () => Promise<unknown>) {
    if (running.current) return;
    running.current = true;
    setBusy(true);
    setError("");
    try {
      if (action) await action();
      await account.refresh({ auto: false });
    } catch (failure) {
      setError(failureMessage(failure));
    } finally {
      running.current = false;
      setBusy(false);
    }
  }

  if (account.status === "offline") {
    return (
      <AuthCard label="Offline">
        <h1 className="tv-auth-title">Can't reach Veridane</h1>
        {account.message && <p className="tv-muted tv-auth-sub">{account.message}</p>}
        <button
          type="button"
          className="tv-btn tv-btn-primary tv-btn-lg tv-btn-block"
          disabled={busy}
          onClick={() => void attempt()}
        >
          {busy ? "Trying…" : "Try again"}
        </button>
        <button type="button" className="tv-btn tv-btn-block" onClick={() => account.logout()}>
          Sign out
        </button>
      </AuthCard>
    );
  }

  const shown = error || account.message;
  const newTab = isDesktopShell ? {} : { target: "_blank", rel: "noopener noreferrer" };

  const submitPassword = (event: FormEvent) => {
    event.preventDefault();
    void attempt(() => signInWithPassword(email.trim(), password));
  };
  const submitCode = (event: FormEvent) => {
    event.preventDefault();
    if (code.trim() === "") return;
    void attempt(() => exchangeSignInCode(code));
  };

  return (
    <AuthCard label="Sign in">
      <div>
        <h1 className="tv-auth-title">
          Welcome to <span className="tv-gradient-text">Torvel</span>
        </h1>
        <p className="tv-muted tv-auth-sub">Sign in with your Veridane account to continue.</p>
      </div>

      {account.notice && (
        <p className="tv-alert-ok" role="status">
          {account.notice}
        </p>
      )}

      {shown && (
        <div className="tv-alert-error" role="alert">
          {shown}
        </div>
      )}

      <a
        className="tv-btn tv-btn-primary tv-btn-lg tv-btn-block"
        href={connectUrl()}
        data-in-app=""
        onClick={() => clearManualSignIn()}
      >
        Continue with Veridane
      </a>

      <div className="tv-separator">or with e-mail</div>

      <form className="tv-auth-form" onSubmit={submitPassword}>
        <label className="tv-label" htmlFor="si-email">
          E-mail
        </label>
        <input
          id="si-email"
          className="tv-input"
          type="email"
          autoComplete="email"
          required
          value={email}
          onChange={(event) => setEmail(event.target.value)}
        />
        <label className="tv-label" htmlFor="si-password">
          Password
        </label>
        <input
          id="si-password"
          className="tv-input"
          type="password"
          autoComplete="current-password"
          required
          value={password}
          onChange={(event) => setPassword(event.target.value)}
        />
        <button type="submit" className="tv-btn tv-btn-outline tv-btn-lg tv-btn-block" disabled={busy}>
          {busy ? "Signing in…" : "Sign in"}
        </button>
      </form>

      {isDesktopShell && (
        <>
          <div className="tv-separator">or with a code</div>
          <form className="tv-auth-form" onSubmit={submitCode} aria-label="Sign in with a code">
            <p className="tv-muted tv-auth-hint">
              Open <b>{websiteBase}/torvel/connect</b> in your browser, sign in there, and paste the code it
              shows you.
            </p>
            <label className="tv-label" htmlFor="si-code">
              Sign-in code
            </label>
            <input
              id="si-code"
              className="tv-input"
              type="text"
              placeholder="Sign-in code"
              autoComplete="off"
              spellCheck={false}
              value={code}
              onChange={(event) => setCode(event.target.value)}
            />
            <button type="submit" className="tv-btn tv-btn-block" disabled={busy || code.trim() === ""}>
              Use code
            </button>
          </form>
        </>
      )}

      <p className="tv-auth-foot tv-muted">
        New to Veridane?{" "}
        <a href={`${websiteBase}/torvel`} {...newTab}>
          See what Torvel does
        </a>
      </p>
    </AuthCard>
  );
}
