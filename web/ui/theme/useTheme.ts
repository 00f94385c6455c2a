import { useEffect, useState } from "react";
import { onThemeChange, resolveTheme, type ResolvedTheme } from "./theme";

/** The current look, for pictures that differ between the looks: fresh at mount, then every change. */
export function useTheme(): ResolvedTheme {
  const [theme, setTheme] = useState<ResolvedTheme>(() => resolveTheme());
  useEffect(() => onThemeChange(setTheme), []);
  return theme;
}
