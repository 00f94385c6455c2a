import { afterEach, describe, expect, it, vi } from "vitest";
import { HIDDEN_KEY, applyHiddenSetting, readHiddenSetting } from "./hiddenSetting";

afterEach(() => {
  localStorage.clear();
  delete window.__TORVEL_BRIDGE__;
  vi.restoreAllMocks();
});

describe("readHiddenSetting", () => {
  it.each([
    [null, true],
    ["on", true],
    ["off", false],
    ["OFF", true],
    ["", true],
  ])("stored %j reads as %s", (stored, expected) => {
    if (stored !== null) localStorage.setItem(HIDDEN_KEY, stored);
    expect(readHiddenSetting()).toBe(expected);
  });

  it("counts unreadable storage as on", () => {
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(readHiddenSetting()).toBe(true);
  });
});

describe("applyHiddenSetting", () => {
  it("stores the choice and sends it to the desktop shell", async () => {
    const invoke = vi.fn().mockResolvedValue(false);
    window.__TORVEL_BRIDGE__ = { invoke, listen: vi.fn() };
    await expect(applyHiddenSetting(false)).resolves.toBe(false);
    expect(localStorage.getItem(HIDDEN_KEY)).toBe("off");
    expect(invoke).toHaveBeenCalledWith("set_hidden", { hidden: false });
  });

  it("still calls the command when storage refuses, and passes its failure on", async () => {
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("quota");
    });
    const invoke = vi.fn().mockRejectedValue("window gone");
    window.__TORVEL_BRIDGE__ = { invoke, listen: vi.fn() };
    await expect(applyHiddenSetting(true)).rejects.toBe("window gone");
    expect(invoke).toHaveBeenCalledWith("set_hidden", { hidden: true });
  });
});
