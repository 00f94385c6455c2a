import { defineConfig } from "vitest/config";

export default defineConfig({
  root: import.meta.dirname,
  test: { environment: "node", include: ["*.measure.ts"], testTimeout: 900000, hookTimeout: 300000 },
});
