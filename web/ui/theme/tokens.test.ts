// Contrast of the theme's text and accent colours on the page and card surfaces, read from the tokens
// themselves: body text at least 4.5:1 (WCAG AA), in both themes, translucent colours laid on their
// surface first.
import { readFileSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";

const css = readFileSync(join(import.meta.dirname, "tokens.css"), "utf8");

function tokens(selector: string): Record<string, string> {
  const start = css.indexOf(`${selector} {`);
  const body = css.slice(start, css.indexOf("}", start));
  return Object.fromEntries(Array.from(body.matchAll(/--tv-([a-z0-9-]+):\s*([^;]+);/g), (m) => [m[1], m[2].trim()]));
}

const dark = tokens(":root");
const light = { ...dark, ...tokens(':root[data-theme="light"]') };

type Rgba = [number, number, number, number];

function colour(text: string): Rgba {
  if (text.startsWith("#")) {
    const hex = text.slice(1);
    return [0, 2, 4].map((i) => parseInt(hex.slice(i, i + 2), 16)).concat(1) as Rgba;
  }
  const parts = /rgba?\(([^)]+)\)/.exec(text)![1].split(",").map(Number);
  return [parts[0], parts[1], parts[2], parts[3] ?? 1];
}

function luminance([r, g, b]: Rgba): number {
  const [R, G, B] = [r, g, b].map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * R + 0.7152 * G + 0.0722 * B;
}

function contrast(fg: string, bg: string): number {
  const back = colour(bg);
  const front = colour(fg);
  const a = front[3];
  const laid: Rgba = [0, 1, 2].map((i) => front[i] * a + back[i] * (1 - a)).concat(1) as Rgba;
  const [hi, lo] = [luminance(laid), luminance(back)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

describe.each([
  ["dark", dark],
  ["light", light],
])("%s theme", (_name, theme) => {
  it.each(["text", "text-2", "muted", "faint", "cyan", "danger"].flatMap((fg) => ["bg", "bg-1"].map((bg) => [fg, bg])))(
    "%s text on %s reaches 4.5:1",
    (fg, bg) => {
      expect(contrast(theme[fg], theme[bg])).toBeGreaterThanOrEqual(4.5);
    },
  );

  it("primary buttons: their text on the accent reaches 4.5:1", () => {
    expect(contrast(theme["on-accent"], theme.cyan)).toBeGreaterThanOrEqual(4.5);
  });

  it("reads every colour it checks from the sheet", () => {
    for (const name of ["text", "text-2", "muted", "faint", "cyan", "danger", "on-accent", "bg", "bg-1"]) {
      expect(theme[name], name).toMatch(/^(#[0-9a-f]{6}|rgba?\()/i);
    }
  });
});
