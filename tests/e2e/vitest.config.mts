import { defineConfig } from "vitest/config";

// The desktop suites share one display server and one machine: files run one after another.
export default defineConfig({
  root: import.meta.dirname,
  test: {
    environment: "node",
    include: ["**/*.e2e.test.ts"],
    exclude: ["node_modules/**"],
    fileParallelism: false,
    testTimeout: 120000,
    hookTimeout: 120000,
  },
});
