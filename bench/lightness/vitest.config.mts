import { defineConfig } from "vitest/config";

export default defineConfig({
  root: import.meta.dirname,
  test: { environment: "node", include: ["*.measure.ts"], fileParallelism: false, testTimeout: 1800_000, hookTimeout: 180000 },
});
