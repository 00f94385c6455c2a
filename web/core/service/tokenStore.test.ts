import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { LEGACY_USER_ID_KEY, TOKENS_KEY, TokenStore } from "./tokenStore";

beforeEach(() => localStorage.clear());
afterEach(() => vi.restoreAllMocks());

describe("TokenStore", () => {
  it("stores the service's pair under its own field names", () => {
    TokenStore.write({ access_token: "a", refresh_token: "r", token_type: "bearer" });
    expect(JSON.parse(localStorage.getItem(TOKENS_KEY)!)).toEqual({ access: "a", refresh: "r" });
    expect(TokenStore.read()).toEqual({ access: "a", refresh: "r" });
    expect(TokenStore.hasAccessToken()).toBe(true);
  });

  it("leaves out an absent field and keeps the stored pair when given nothing", () => {
    TokenStore.write({ access_token: "a" });
    expect(JSON.parse(localStorage.getItem(TOKENS_KEY)!)).toEqual({ access: "a" });
    TokenStore.write(undefined);
    TokenStore.write(null);
    expect(TokenStore.read()).toEqual({ access: "a" });
  });

  it.each([
    ["missing", null],
    ["not JSON", "{access:"],
    ["not an object", '"a"'],
    ["no access token", '{"refresh":"r"}'],
  ])("finds no access token when the entry is %s", (_name, stored) => {
    if (stored !== null) localStorage.setItem(TOKENS_KEY, stored);
    expect(TokenStore.read().access).toBeUndefined();
    expect(TokenStore.hasAccessToken()).toBe(false);
  });

  it("clear removes the pair and the user-id key of other pages", () => {
    TokenStore.write({ access_token: "a", refresh_token: "r" });
    localStorage.setItem(LEGACY_USER_ID_KEY, "42");
    localStorage.setItem("torvel.theme", "dark");
    TokenStore.clear();
    expect(localStorage.getItem(TOKENS_KEY)).toBeNull();
    expect(localStorage.getItem(LEGACY_USER_ID_KEY)).toBeNull();
    expect(localStorage.getItem("torvel.theme")).toBe("dark");
  });

  it("treats storage that refuses as empty and never throws", () => {
    const refuse = () => {
      throw new DOMException("disabled", "SecurityError");
    };
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(refuse);
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(refuse);
    vi.spyOn(Storage.prototype, "removeItem").mockImplementation(refuse);
    expect(() => TokenStore.write({ access_token: "a" })).not.toThrow();
    expect(TokenStore.read()).toEqual({});
    expect(() => TokenStore.clear()).not.toThrow();
  });
});
