// WCAG contrast of the themes' colours, read from the stylesheet itself: text at least 4.5:1,
// field outlines, focus rings and switch states at least 3:1, in every theme.
import { readFileSync } from "node:fs";
import path from "node:path";
import { avatarBackground } from "../boards/Avatars";

const css = readFileSync(path.join(__dirname, "..", "index.css"), "utf8").replace(/\/\*[\s\S]*?\*\//g, "");

/** The custom properties declared by the rule whose selector list contains `selector`. */
function variables(selector: string): Record<string, string> {
  const out: Record<string, string> = {};
  for (const rule of css.matchAll(/([^{}]+)\{([^{}]*)\}/g)) {
    // The prelude runs from the last rule or statement ("@tailwind …;") to the brace.
    const selectors = rule[1].split(";").pop()!.split(",").map((s) => s.trim());
    if (!selectors.includes(selector)) continue;
    for (const decl of rule[2].matchAll(/(--[\w-]+)\s*:\s*([^;]+);/g)) out[decl[1]] = decl[2].trim();
  }
  return out;
}

type Rgb = [number, number, number];

function rgb(hex: string): Rgb {
  const h = hex.replace("#", "");
  const full = h.length === 3 ? [...h].map((c) => c + c).join("") : h;
  if (!/^[0-9a-f]{6}$/i.test(full)) throw new Error(`not a hex colour: ${hex}`);
  return [0, 2, 4].map((i) => parseInt(full.slice(i, i + 2), 16)) as Rgb;
}

function luminance([r, g, b]: Rgb): number {
  const lin = (c: number) => {
    const s = c / 255;
    return s <= 0.04045 ? s / 12.92 : ((s + 0.055) / 1.055) ** 2.4;
  };
  return 0.2126 * lin(r) + 0.7152 * lin(g) + 0.0722 * lin(b);
}

function ratio(a: Rgb, b: Rgb): number {
  const [hi, lo] = [luminance(a), luminance(b)].sort((x, y) => y - x);
  return (hi + 0.05) / (lo + 0.05);
}

/** Black at `alpha` laid over `under`. */
function darkened(under: Rgb, alpha: number): Rgb {
  return under.map((c) => Math.round(c * (1 - alpha))) as Rgb;
}

const root = variables(":root");
const THEMES: Record<string, Record<string, string>> = {
  light: { ...root, ...variables('[data-theme="light"]') },
  dark: { ...root, ...variables('[data-theme="dark"]') },
  velmora: { ...root, ...variables('[data-theme="velmora"]') },
};

// [what, foreground, background, minimum]
const PAIRS: Array<[string, string, string, number]> = [
  ["body text", "--foreground", "--background", 4.5],
  ["card text", "--card-foreground", "--card", 4.5],
  ["muted text and placeholders on the page", "--muted-foreground", "--background", 4.5],
  ["placeholders on a card", "--muted-foreground", "--card", 4.5],
  ["placeholders in a popover", "--muted-foreground", "--popover", 4.5],
  ["muted text on a muted strip (offline notice, shortcut keys)", "--muted-foreground", "--muted", 4.5],
  ["a save error next to the button", "--destructive", "--background", 4.5],
  ["primary button label", "--primary-foreground", "--primary", 4.5],
  ["an error or a live badge on a card", "--danger-text", "--card", 4.5],
  ["an error or a live badge in a popover", "--danger-text", "--popover", 4.5],
  ["a live badge on a hovered row", "--danger-text", "--accent", 4.5],
  ["an error on the page", "--danger-text", "--background", 4.5],
  ["green text on a card (a note proposal applied)", "--go", "--card", 4.5],
  ["green text on the page (lines a diff adds)", "--go", "--background", 4.5],
  ["a link or the now marker on a card", "--primary", "--card", 4.5],
  ["a link on the page", "--primary", "--background", 4.5],
  ["details of a selected or hovered row", "--muted-foreground", "--accent", 4.5],
  ["field border on the page", "--field-border", "--background", 3],
  ["field border on a card", "--field-border", "--card", 3],
  ["field border in a popover", "--field-border", "--popover", 3],
  ["focus ring on the page", "--ring", "--background", 3],
  ["focus ring on a card", "--ring", "--card", 3],
  ["focus ring on a hovered row or tile", "--ring", "--accent", 3],
  ["switch on: thumb against track", "--background", "--primary", 3],
  ["switch off: thumb against track", "--background", "--field-border", 3],
  ["switch off: track against the page", "--field-border", "--background", 3],
  ["record button icon", "--go-foreground", "--go", 4.5],
  ["stop button icon", "--rec-foreground", "--rec", 4.5],
  ["record button and wave on a card", "--go", "--card", 3],
  ["record button and wave on the page", "--go", "--background", 3],
  ["stop button on a card", "--rec", "--card", 3],
  ["silent-microphone warning text", "--warning-foreground", "--warning-surface", 4.5],
  ["silent-microphone warning outline", "--warning", "--warning-surface", 3],
  ["a search match in the transcript", "--card-foreground", "--mark", 4.5],
  ["a lit activity dot on the header", "--primary", "--background", 3],
  ["an idle level-meter segment in a popover", "--meter-off", "--popover", 3],
  ["an idle level-meter segment on a card", "--meter-off", "--card", 3],
];

describe.each(Object.keys(THEMES))("%s theme", (theme) => {
  const vars = THEMES[theme];

  it.each(PAIRS)("%s: %s on %s at least %s:1", (_what, fg, bg, minimum) => {
    expect(vars[fg], fg).toBeDefined();
    expect(vars[bg], bg).toBeDefined();
    expect(ratio(rgb(vars[fg]), rgb(vars[bg]))).toBeGreaterThanOrEqual(minimum);
  });

  it.each(["--brand-from", "--brand-to"])("avatar initials: white on the darkened brand gradient at %s", (end) => {
    const scrim = /rgb\(0 0 0 \/ ([\d.]+)\)/.exec(vars["--initials-scrim"] ?? "");
    expect(scrim, "--initials-scrim").not.toBeNull();
    const under = darkened(rgb(vars[end]), Number(scrim![1]));
    expect(ratio([255, 255, 255], under)).toBeGreaterThanOrEqual(4.5);
  });
});

it("the ratio itself matches WCAG's reference values", () => {
  expect(ratio([0, 0, 0], [255, 255, 255])).toBeCloseTo(21, 5);
  expect(ratio(rgb("#777"), rgb("#fff"))).toBeCloseTo(4.48, 2);
});

it("a board member's avatar keeps white initials at 4.5:1 on every hue it can take", () => {
  // HSL to RGB as CSS computes it.
  const fromHsl = ({ h, s, l }: { h: number; s: number; l: number }): Rgb => {
    const [sat, lum] = [s / 100, l / 100];
    const f = (n: number) => {
      const k = (n + h / 30) % 12;
      return Math.round(255 * (lum - sat * Math.min(lum, 1 - lum) * Math.max(-1, Math.min(k - 3, 9 - k, 1))));
    };
    return [f(0), f(8), f(4)];
  };
  expect(fromHsl({ h: 120, s: 100, l: 50 })).toEqual([0, 255, 0]);
  const ratios = Array.from({ length: 360 }, (_, h) => ratio([255, 255, 255], fromHsl(avatarBackground(h))));
  expect(Math.min(...ratios)).toBeGreaterThanOrEqual(4.5);
});
