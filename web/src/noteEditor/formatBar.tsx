// The formatting bar: over a non-empty selection while the editor has the focus, buttons for
// bold, italic, underline, strike, text colour, background and clearing, and for the two
// colours a row of swatches. Pressing anything keeps the focus in the editor.
import { Facet, StateField, type EditorState, type Extension } from "@codemirror/state";
import { EditorView, showTooltip, type Tooltip, type TooltipView } from "@codemirror/view";
import { Baseline, Bold, Highlighter, Italic, RemoveFormatting, Strikethrough, Underline, type LucideIcon } from "lucide-react";
import { useState, type CSSProperties, type ReactNode } from "react";
import { createRoot } from "react-dom/client";
import { BACKGROUNDS, TEXT_COLORS, WHITE } from "./colors";
import { command, format } from "./formatting";
import type { Translate } from "./palette";
import { darkTheme, editorFocus } from "./shared";

/** The translation the editor's own texts come from. */
export const translateFacet = Facet.define<Translate, Translate>({
  combine: (values) => (values.length ? values[values.length - 1] : (key: string) => key),
});

function BarButton({ label, shortcut, onPress, pressed, children }: { label: string; shortcut?: string; onPress: () => void; pressed?: boolean; children: ReactNode }) {
  return (
    <button
      type="button"
      tabIndex={-1}
      aria-label={label}
      aria-pressed={pressed}
      title={shortcut ? `${label} (${shortcut})` : label}
      className="cm-bar-button"
      onClick={onPress}
    >
      {children}
    </button>
  );
}

const icon = (Icon: LucideIcon) => <Icon aria-hidden className="cm-bar-icon" />;

interface Swatch {
  id: string;
  value: string;
  label: string;
  look: CSSProperties;
}

/** A row of "A"s in the palette's colours, after the one that takes the colour away. */
function SwatchRow({ testId, none, swatches, choose }: { testId: string; none: string; swatches: Swatch[]; choose: (value: string | null) => void }) {
  return (
    <div className="cm-bar-row" data-testid={testId}>
      <BarButton label={none} onPress={() => choose(null)}>
        <span className="cm-swatch cm-swatch-none">A</span>
      </BarButton>
      {swatches.map((s) => (
        <BarButton key={s.id} label={s.label} onPress={() => choose(s.value)}>
          <span className="cm-swatch" style={s.look}>
            A
          </span>
        </BarButton>
      ))}
    </div>
  );
}

export function FormatBar({ view, t, dark }: { view: EditorView; t: Translate; dark: boolean }) {
  const [row, setRow] = useState<"color" | "background" | null>(null);
  const run = (make: (state: EditorState) => ReturnType<typeof format.bold>) => {
    command(make)(view);
    setRow(null);
  };
  const label = (key: string) => t(`meetings.noteStyle.${key}`);
  return (
    <div role="toolbar" aria-label={label("bar")} data-testid="barra-de-formatacao" className="cm-format-bar" onMouseDown={(e) => e.preventDefault()}>
      <div className="cm-bar-row">
        <BarButton label={label("bold")} shortcut="Ctrl+B" onPress={() => run(format.bold)}>
          {icon(Bold)}
        </BarButton>
        <BarButton label={label("italic")} shortcut="Ctrl+I" onPress={() => run(format.italic)}>
          {icon(Italic)}
        </BarButton>
        <BarButton label={label("underline")} shortcut="Ctrl+U" onPress={() => run(format.underline)}>
          {icon(Underline)}
        </BarButton>
        <BarButton label={label("strike")} shortcut="Ctrl+Shift+X" onPress={() => run(format.strike)}>
          {icon(Strikethrough)}
        </BarButton>
        <span className="cm-bar-divider" aria-hidden />
        <BarButton label={label("color")} pressed={row === "color"} onPress={() => setRow(row === "color" ? null : "color")}>
          {icon(Baseline)}
        </BarButton>
        <BarButton label={label("background")} shortcut="Ctrl+Shift+H" pressed={row === "background"} onPress={() => setRow(row === "background" ? null : "background")}>
          {icon(Highlighter)}
        </BarButton>
        <span className="cm-bar-divider" aria-hidden />
        <BarButton label={label("clear")} onPress={() => run(format.clear)}>
          {icon(RemoveFormatting)}
        </BarButton>
      </div>
      {row === "color" && (
        <SwatchRow
          testId="cores-do-texto"
          none={label("noColor")}
          swatches={TEXT_COLORS.map((c) => ({ id: c.id, value: c.value, label: label(`colors.${c.id}`), look: { color: dark ? c.dark : c.light } }))}
          choose={(value) => run(format.color(value))}
        />
      )}
      {row === "background" && (
        <SwatchRow
          testId="fundos-do-texto"
          none={label("noBackground")}
          swatches={BACKGROUNDS.map((b) => ({ id: b.id, value: b.value, label: label(`colors.${b.id}`), look: { background: b.value, color: WHITE } }))}
          choose={(value) => run(format.background(value))}
        />
      )}
    </div>
  );
}

function createBar(view: EditorView): TooltipView {
  const dom = document.createElement("div");
  dom.className = "cm-format-bar-host";
  const root = createRoot(dom);
  root.render(<FormatBar view={view} t={view.state.facet(translateFacet)} dark={darkTheme(view.state)} />);
  return {
    dom,
    // Unmounted after the editor's own update, never inside it.
    destroy: () => queueMicrotask(() => root.unmount()),
  };
}

const barTooltip = StateField.define<Tooltip | null>({
  create: () => null,
  update: (tip, tr) => {
    const range = tr.state.selection.main;
    if (!tr.state.field(editorFocus) || range.empty) return null;
    if (tip && tip.pos === range.from) return tip;
    return { pos: range.from, above: true, create: createBar };
  },
  provide: (field) => showTooltip.from(field),
});

export const formatBar: Extension = [
  editorFocus,
  barTooltip,
  EditorView.baseTheme({
    ".cm-tooltip.cm-format-bar-host": { border: "none", background: "transparent" },
    ".cm-format-bar": {
      display: "flex",
      flexDirection: "column",
      gap: "2px",
      padding: "3px",
      borderRadius: "8px",
      border: "1px solid var(--border, #ddd)",
      background: "var(--popover, #fff)",
      color: "var(--popover-foreground, #111)",
      boxShadow: "0 4px 14px rgb(0 0 0 / 0.18)",
    },
    ".cm-bar-row": { display: "flex", alignItems: "center", gap: "1px" },
    ".cm-bar-button": {
      display: "inline-flex",
      alignItems: "center",
      justifyContent: "center",
      minWidth: "26px",
      height: "26px",
      borderRadius: "5px",
      border: "none",
      background: "transparent",
      color: "inherit",
      cursor: "pointer",
    },
    ".cm-bar-button:hover, .cm-bar-button[aria-pressed=true]": { background: "var(--muted, #eee)" },
    ".cm-bar-icon": { width: "15px", height: "15px" },
    ".cm-bar-divider": { width: "1px", height: "16px", margin: "0 3px", background: "var(--border, #ddd)" },
    ".cm-swatch": { fontWeight: "700", fontSize: "13px", lineHeight: "18px", padding: "0 4px", borderRadius: "4px" },
    ".cm-swatch-none": { textDecoration: "line-through", opacity: "0.7" },
  }),
];
