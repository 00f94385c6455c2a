import { afterEach, describe, expect, it, vi } from "vitest";

// bridge.ts reads the global once, when the module loads: each case loads a fresh copy.
async function loadBridge() {
  vi.resetModules();
  return import("./bridge");
}

afterEach(() => {
  delete window.__TORVEL_BRIDGE__;
});

describe("bridge", () => {
  it("is a plain browser without the host's global", async () => {
    const bridge = await loadBridge();
    expect(bridge.isDesktopShell).toBe(false);
    await expect(bridge.invoke("is_hidden")).rejects.toBe("The desktop program is needed for this.");
    const unlisten = await bridge.listen("panel-closed", () => {});
    expect(typeof unlisten).toBe("function");
  });

  it("passes calls and subscriptions to the host's global", async () => {
    const calls: unknown[] = [];
    window.__TORVEL_BRIDGE__ = {
      invoke: (name, args) => {
        calls.push([name, args]);
        return name === "set_hidden" ? Promise.resolve(false) : Promise.reject("Command x not found");
      },
      listen: (event, handler) => {
        handler({ event });
        return Promise.resolve(() => calls.push(["unlisten", event]));
      },
    };
    const bridge = await loadBridge();
    expect(bridge.isDesktopShell).toBe(true);
    await expect(bridge.invoke("set_hidden", { hidden: false })).resolves.toBe(false);
    await expect(bridge.invoke("x")).rejects.toBe("Command x not found");
    const seen: unknown[] = [];
    const unlisten = await bridge.listen("panel-opened", (p) => seen.push(p));
    unlisten();
    expect(seen).toEqual([{ event: "panel-opened" }]);
    expect(calls).toEqual([["set_hidden", { hidden: false }], ["x", {}], ["unlisten", "panel-opened"]]);
  });
});
