import { defineConfig } from "vitest/config";

export default defineConfig({
  root: import.meta.dirname,
  test: {
    environment: "node",
    include: ["**/*.browser.test.ts"],
    exclude: ["node_modules/**"],
    fileParallelism: false,
    testTimeout: 60000,
    hookTimeout: 120000,
  },
});
