// The colours a note may give its words: eight text colours, each shown lighter on dark
// themes, and eight backgrounds under white text, each also recognised by the paler value
// older notes stored.

export type ColorId = "vermelho" | "laranja" | "amarelo" | "verde" | "azul" | "roxo" | "rosa" | "cinza";

export interface TextColor {
  id: ColorId;
  /** What the note stores. */
  value: string;
  light: string;
  dark: string;
}

export interface Background {
  id: ColorId;
  /** What the note stores (under white text). */
  value: string;
  /** What older notes stored for the same background. */
  older: string;
}

export const TEXT_COLORS: readonly TextColor[] = [
  { id: "vermelho", value: "#dc2626", light: "#dc2626", dark: "#f87171" },
  { id: "laranja", value: "#ea580c", light: "#ea580c", dark: "#fb923c" },
  { id: "amarelo", value: "#ca8a04", light: "#ca8a04", dark: "#facc15" },
  { id: "verde", value: "#16a34a", light: "#16a34a", dark: "#4ade80" },
  { id: "azul", value: "#2563eb", light: "#2563eb", dark: "#60a5fa" },
  { id: "roxo", value: "#9333ea", light: "#9333ea", dark: "#c084fc" },
  { id: "rosa", value: "#db2777", light: "#db2777", dark: "#f472b6" },
  { id: "cinza", value: "#6b7280", light: "#6b7280", dark: "#9ca3af" },
];

export const BACKGROUNDS: readonly Background[] = [
  { id: "amarelo", value: "#a16207", older: "#fef08a" },
  { id: "verde", value: "#15803d", older: "#bbf7d0" },
  { id: "azul", value: "#1d4ed8", older: "#bfdbfe" },
  { id: "roxo", value: "#7e22ce", older: "#e9d5ff" },
  { id: "rosa", value: "#be185d", older: "#fbcfe8" },
  { id: "vermelho", value: "#b91c1c", older: "#fecaca" },
  { id: "laranja", value: "#c2410c", older: "#fed7aa" },
  { id: "cinza", value: "#4b5563", older: "#e5e7eb" },
];

/** Text on a background, and the background of a `mark` that names none. */
export const WHITE = "#ffffff";
export const DEFAULT_BACKGROUND = "#a16207";

const HEX = /^#[0-9a-f]{3,8}$/i;
const RGB = /^rgba?\([0-9 .,%]*\)$/i;

/** Whether a colour value may reach the page: "#" and 3 to 8 hex digits, or rgb()/rgba() of numbers. */
export function acceptedColor(value: string): boolean {
  return HEX.test(value) || RGB.test(value);
}

const same = (a: string, b: string) => a.toLowerCase() === b.toLowerCase();

export function textColorOf(value: string): TextColor | undefined {
  return TEXT_COLORS.find((c) => same(c.value, value));
}

export function backgroundOf(value: string): Background | undefined {
  return BACKGROUNDS.find((b) => same(b.value, value) || same(b.older, value));
}

export function isWhite(value: string): boolean {
  return same(value, WHITE) || same(value, "#fff");
}

/** How a stored text colour shows on the current theme. */
export function shownTextColor(value: string, dark: boolean): string {
  const known = textColorOf(value);
  if (!known) return value;
  return dark ? known.dark : known.light;
}
