import react from "@vitejs/plugin-react";
import { defineConfig } from "vite";

// The benchmark page: the real live screen and engine, bundled as the product page is.
export default defineConfig({
  root: import.meta.dirname,
  plugins: [react()],
  logLevel: "error",
  build: { outDir: process.env.TORVEL_BENCH_OUT || "dist", emptyOutDir: true },
});
