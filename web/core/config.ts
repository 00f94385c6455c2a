// The service's two origins are fixed when the page is built (CMake cache variables TORVEL_API_BASE and
// TORVEL_WEBSITE_BASE, handed to Vite as VITE_API_BASE and VITE_WEBSITE_BASE).
function origin(value: string | undefined, fallback: string): string {
  return (value && value.length > 0 ? value : fallback).replace(/\/+$/, "");
}

export const apiBase = origin(import.meta.env.VITE_API_BASE, "http://localhost:8710");
export const websiteBase = origin(import.meta.env.VITE_WEBSITE_BASE, "http://localhost:8710");
