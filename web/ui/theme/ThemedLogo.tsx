import { useTheme } from "./useTheme";

export interface ThemedLogoProps {
  /** Width and height in pixels. */
  size?: number;
  alt?: string;
  className?: string;
}

/** The square logo in the variant of the current look. */
export function ThemedLogo({ size = 34, alt = "", className }: ThemedLogoProps) {
  const theme = useTheme();
  return (
    <img
      src={theme === "light" ? "/torvel.svg" : "/torvel-dark.svg"}
      width={size}
      height={size}
      alt={alt}
      className={className ? `tv-logo ${className}` : "tv-logo"}
      draggable={false}
    />
  );
}
