// What the desktop and browser suites check about the page's own fonts. `headingFontState` runs inside
// the page (Playwright's evaluate, WebDriver's executeScript), so it uses nothing from outside itself.

export interface HeadingFontState {
  /** The first heading's text and computed font family. */
  heading: string;
  family: string;
  /** Font faces of the document that have loaded, as "family weight-range". */
  loadedFaces: string[];
  /** Whether the heading's text, measured in its own font, differs from the same text in the fallback. */
  drawnInOwnFont: boolean;
}

export function headingFontState(): HeadingFontState {
  const heading = document.querySelector("h1, h2, h3");
  const style = heading ? getComputedStyle(heading) : null;
  const family = style?.fontFamily ?? "";
  const loadedFaces = [...document.fonts]
    .filter((face) => face.status === "loaded")
    .map((face) => `${face.family.replace(/["']/g, "")} ${face.weight}`);
  // A canvas draws with the same font machinery: with the face loaded, the first family's glyphs give
  // the text another width than the generic fallback's.
  const text = heading?.textContent || "Short narrated videos";
  const context = document.createElement("canvas").getContext("2d")!;
  const size = `${style?.fontWeight ?? "800"} ${style?.fontSize ?? "20px"}`;
  context.font = `${size} ${family.split(",")[0]}, sans-serif`;
  const own = context.measureText(text).width;
  context.font = `${size} sans-serif`;
  const fallback = context.measureText(text).width;
  return { heading: text, family, loadedFaces, drawnInOwnFont: Math.abs(own - fallback) > 0.5 };
}

/** The family that headings must be drawn in: the page's text font. */
export const PAGE_FONT = "Plus Jakarta Sans";
