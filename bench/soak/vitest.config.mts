import { defineConfig } from "vitest/config";

export default defineConfig({
  root: import.meta.dirname,
  test: { environment: "node", include: ["*.measure.ts"], testTimeout: 3 * 3600_000, hookTimeout: 180000 },
});
