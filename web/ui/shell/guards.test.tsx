// The guard keeps the address: a signed-out user signs in where they are and then sees that screen.
import { cleanup, render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { MemoryRouter, Route, Routes, useParams } from "react-router-dom";
import { afterEach, describe, expect, it, vi } from "vitest";
import { MANUAL_SIGNIN_KEY } from "../../core/service/signIn";
import { ROUTER_FUTURE } from "../App";
import { USER, fakeService, requestsTo } from "../testing/fakeService";
import { AccountProvider } from "./AccountContext";
import { RequireSignedIn } from "./guards";

function Session() {
  return <p>session {useParams().id}</p>;
}

afterEach(() => {
  cleanup();
  localStorage.clear();
  vi.unstubAllGlobals();
});

describe("RequireSignedIn", () => {
  it("shows the sign-in screen in place of a guarded screen, then that screen without another move", async () => {
    localStorage.setItem(MANUAL_SIGNIN_KEY, "1");
    const { requests } = fakeService();
    let moves = 0;
    function CountMoves() {
      moves += 1;
      return null;
    }
    render(
      <MemoryRouter initialEntries={["/session/s-42"]} future={ROUTER_FUTURE}>
        <AccountProvider>
          <Routes>
            <Route path="/session/:id" element={<RequireSignedIn><Session /></RequireSignedIn>} />
            <Route path="*" element={<CountMoves />} />
          </Routes>
        </AccountProvider>
      </MemoryRouter>,
    );
    await screen.findByRole("region", { name: "Sign in" });
    await userEvent.type(screen.getByLabelText("E-mail"), USER.email);
    await userEvent.type(screen.getByLabelText("Password"), USER.password);
    await userEvent.click(screen.getByRole("button", { name: "Sign in" }));
    expect(await screen.findByText("session s-42")).toBeInTheDocument();
    expect(moves).toBe(0);
    expect(requestsTo(requests, "/api/v1/torvel/me")).toHaveLength(1);
  });
});
