// Contrast of the theme's colours on the surfaces they are used on, read from the tokens themselves, in
// both themes (WCAG AA): text at least 4.5:1, the outlines that mark controls at least 3:1. Translucent
// colours are laid on what lies under them first.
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

function over(front: Rgba, back: Rgba): Rgba {
  const a = front[3];
  return [0, 1, 2].map((i) => front[i] * a + back[i] * (1 - a)).concat(1) as Rgba;
}

function luminance([r, g, b]: Rgba): number {
  const [R, G, B] = [r, g, b].map((v) => {
    const c = v / 255;
    return c <= 0.03928 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * R + 0.7152 * G + 0.0722 * B;
}

/**
 * A colour given as layers from the top down: "tint-2 over bg-1" is --tv-tint-2 laid on --tv-bg-1, and
 * "green 12% over bg" is --tv-green at 12 % on --tv-bg (what color-mix with transparent gives).
 */
function paint(theme: Record<string, string>, layers: string): Rgba {
  const stack = layers.split(" over ").map((layer) => {
    const [name, percent] = layer.split(" ");
    const value = theme[name];
    if (value === undefined) throw new Error(`no token --tv-${name}`);
    const rgba = colour(value);
    if (percent !== undefined) rgba[3] *= parseFloat(percent) / 100;
    return rgba;
  });
  const bottom = stack.pop()!;
  if (bottom[3] !== 1) throw new Error(`"${layers}" does not end on an opaque surface`);
  return stack.reduceRight((under, layer) => over(layer, under), bottom);
}

function contrast(theme: Record<string, string>, front: string, back: string): number {
  const under = paint(theme, back);
  const laid = paint(theme, `${front} over ${back}`);
  const [hi, lo] = [luminance(laid), luminance(under)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

const TEXT = 4.5;
const CONTROL = 3;

/** What is drawn, on what, and the contrast it needs. */
const PAIRS: [use: string, front: string, back: string, needs: number][] = [
  ...["text", "text-2", "muted", "faint", "cyan", "danger", "green"].flatMap((front) =>
    ["bg", "bg-1"].map((back): [string, string, string, number] => [`${front} text on the page and cards`, front, back, TEXT]),
  ),
  ["placeholders in fields", "faint", "bg", TEXT],
  ...["bg-2", "bg-3", "bg-4"].map((back): [string, string, string, number] => ["labels on summary boxes, tabs and badges", "muted", back, TEXT]),
  ["selected navigation items, chapter badges and tags", "cyan", "tint-2 over bg", TEXT],
  ["selected items on cards", "cyan", "tint-2 over bg-1", TEXT],
  ["the playing chapter's length", "muted", "tint-2 over bg-1", TEXT],
  ["the user's badge in the conversation", "green", "bg-4", TEXT],
  ["the live pill", "green", "green 12% over bg", TEXT],
  ["primary buttons", "on-accent", "cyan", TEXT],
  ["the listening and end buttons", "on-accent", "danger", TEXT],
  ["the guide's step numbers", "on-accent", "amber", TEXT],
  ...["bg", "bg-1", "bg-2"].map((back): [string, string, string, number] => ["outlines of buttons, fields, switches and tiles", "line-hi", back, CONTROL]),
  ["the knob of a switch that is off", "text", "bg-4", CONTROL],
  ["the knob of a switch that is on", "on-accent", "cyan", CONTROL],
];

describe.each([
  ["dark", dark],
  ["light", light],
])("%s theme", (_name, theme) => {
  it.each(PAIRS)("%s: %s on %s reaches %d:1", (_use, front, back, needs) => {
    expect(contrast(theme, front, back)).toBeGreaterThanOrEqual(needs);
  });

  it("reads every colour it checks from the sheet", () => {
    const names = new Set(PAIRS.flatMap(([, front, back]) => [front, ...back.split(" over ").map((layer) => layer.split(" ")[0])]));
    for (const name of names) expect(theme[name], name).toMatch(/^(#[0-9a-f]{6}|rgba?\()/i);
  });
});

describe("the contrast measure", () => {
  it.each([
    ["#000000", "#ffffff", 21],
    ["#767676", "#ffffff", 4.54],
    ["rgba(0, 0, 0, 0.5)", "#ffffff", 3.98],
  ])("%s on %s is %d:1", (front, back, expected) => {
    expect(contrast({ front, back }, "front", "back")).toBeCloseTo(expected, 1);
  });

  it("lays a translucent fill on its surface before measuring text on it", () => {
    const theme = { ink: "#000000", wash: "rgba(0, 0, 0, 0.5)", paper: "#ffffff" };
    expect(contrast(theme, "ink", "wash over paper")).toBeCloseTo(5.28, 1);
    expect(contrast(theme, "paper", "ink 50% over paper")).toBeCloseTo(3.98, 1);
  });
});
