import { defineConfig } from "vitest/config";

// Vitest only serves as the TypeScript runner of the guide script, so it can use the browser harness.
export default defineConfig({
  root: import.meta.dirname,
  test: {
    environment: "node",
    include: ["make-guide.run.ts"],
    fileParallelism: false,
    testTimeout: 900_000,
    hookTimeout: 300_000,
  },
});
