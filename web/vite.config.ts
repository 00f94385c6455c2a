import { defineConfig } from "vitest/config";
import react from "@vitejs/plugin-react";

// The page is built once and embedded in the desktop program; torvel-service serves the same build to
// browsers. The service origins come from the CMake cache (see web/CMakeLists.txt).
export default defineConfig({
  root: import.meta.dirname,
  publicDir: "public",
  plugins: [react()],
  build: {
    outDir: process.env.TORVEL_WEB_OUT || "dist",
    emptyOutDir: true,
    assetsDir: "assets",
    // One stylesheet, linked from index.html, for the code that the entry loads later as well: the page
    // is drawn with its whole look as soon as that code runs.
    cssCodeSplit: false,
  },
  server: { port: 3000, strictPort: true },
  test: {
    environment: "jsdom",
    include: ["core/**/*.test.ts", "core/**/*.test.tsx", "ui/**/*.test.ts", "ui/**/*.test.tsx"],
    setupFiles: ["./vitest.setup.ts"],
  },
});
