// Mermaid, loaded as a chunk of its own the first time a diagram appears and set up once:
// strict security, no start on load, the "base" theme with the page's colours at that moment.
import type { Mermaid } from "mermaid";

/** The theme variables and where they come from in the page: [mermaid's names, CSS variable, default]. */
const THEME: ReadonlyArray<readonly [readonly string[], string, string]> = [
  [["primaryColor", "tertiaryColor", "mainBkg"], "--card", "#1a1a1a"],
  [["primaryTextColor", "textColor"], "--foreground", "#ededed"],
  [["primaryBorderColor"], "--primary", "#e8734a"],
  [["secondaryColor", "clusterBkg"], "--muted", "#262626"],
  [["lineColor"], "--muted-foreground", "#a1a1a1"],
  [["nodeBorder", "clusterBorder"], "--border", "#2e2e2e"],
];

/** The theme variables from the page's CSS variables (each default when the page has none). */
export function themeVariables(read: (name: string) => string = cssVariable): Record<string, string> {
  const out: Record<string, string> = { background: "transparent" };
  for (const [names, variable, fallback] of THEME) {
    const value = read(variable).trim() || fallback;
    for (const name of names) out[name] = value;
  }
  return out;
}

function cssVariable(name: string): string {
  return getComputedStyle(document.documentElement).getPropertyValue(name);
}

let loading: Promise<Mermaid> | null = null;

export function loadMermaid(): Promise<Mermaid> {
  loading ??= import("mermaid").then(({ default: mermaid }) => {
    mermaid.initialize({
      startOnLoad: false,
      securityLevel: "strict",
      theme: "base",
      fontFamily: "Inter Variable, ui-sans-serif, system-ui",
      themeVariables: themeVariables(),
      // Labels as SVG text: the drawing is sanitised with the SVG profile, which keeps no HTML.
      htmlLabels: false,
      flowchart: { htmlLabels: false },
    });
    return mermaid;
  });
  loading.catch(() => {
    loading = null;
  });
  return loading;
}

/** The diagram's SVG text; rejects when the source is not a diagram mermaid can draw. */
export async function renderMermaid(id: string, source: string): Promise<string> {
  const mermaid = await loadMermaid();
  const { svg } = await mermaid.render(id, source);
  return svg;
}

/** An element id made of letters, digits, "_" and "-" only. */
export function diagramId(unique: string): string {
  return "mmd-" + unique.replace(/[^A-Za-z0-9_-]/g, "");
}
