import { defineConfig } from "vitest/config";

// Flows of the page's service client against a real torvel-service (TORVEL_SERVICE_BIN). Node
// environment: its fetch, FormData and Blob are the ones a browser page would hand to the network.
export default defineConfig({
  root: import.meta.dirname,
  test: {
    environment: "node",
    include: ["tests/integration/**/*.test.ts"],
    setupFiles: ["./tests/integration/pageGlobals.ts"],
    testTimeout: 30_000,
    hookTimeout: 120_000,
    // Each file starts its own service; two at a time is all a 2-core machine should carry.
    maxWorkers: 2,
  },
});
