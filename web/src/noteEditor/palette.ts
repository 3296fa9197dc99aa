// The "/" palette: blocks, lists and text forms offered after "/" and letters (or on request),
// found by label, description or search terms without regard to case or accents, inserted as
// templates whose fields Tab walks through.
import { autocompletion, snippet, type Completion, type CompletionContext, type CompletionResult, type CompletionSection } from "@codemirror/autocomplete";
import type { Extension } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { Bold, SquareCheck, Code, Columns3, Heading1, Heading2, ImagePlus, Italic, Link, List, ListOrdered, Minus, PenTool, Quote, Table, type LucideIcon } from "lucide-react";
import { newWhiteboardId } from "./blocks";
import { iconElement } from "./icons";

export type Translate = (key: string, options?: Record<string, unknown>) => string;

type SectionId = "lists" | "blocks" | "text";

export interface PaletteEntry {
  id: string;
  section: SectionId;
  /** What the entry writes, shown beside it when pointed at. */
  detail: string;
  terms: string;
  icon: LucideIcon;
  /** The template: `f(name)` is a field shown with the text "meetings.palette.ph." + name. */
  template: (f: (name: string) => string, t: Translate) => string;
  /** Templates that make whole lines end with a line break and start on a line of their own. */
  line: boolean;
  /** An entry that acts instead of writing: it gets the view after its query text is taken away. */
  run?: (view: EditorView) => void;
}

/** Braces are literal in snippet templates only when escaped. */
const literal = (text: string) => text.replace(/[{}]/g, (c) => `\\${c}`);

export const ENTRIES: readonly PaletteEntry[] = [
  { id: "checklist", section: "lists", detail: "- [ ]", terms: "checklist todo task tarefa checkbox", icon: SquareCheck, line: true, template: (f) => `- [ ] ${f("task")}\n` },
  {
    id: "bulletList",
    section: "lists",
    detail: "-",
    terms: "bullet list lista marcador topicos",
    icon: List,
    line: true,
    template: (f) => `- ${f("item")} 1\n- ${f("item")} 2\n- ${f("item")} 3\n`,
  },
  {
    id: "numberedList",
    section: "lists",
    detail: "1.",
    terms: "numbered ordered list lista numerada passos",
    icon: ListOrdered,
    line: true,
    template: (f) => `1. ${f("item")} 1\n2. ${f("item")} 2\n3. ${f("item")} 3\n`,
  },
  {
    id: "table",
    section: "blocks",
    detail: "| |",
    terms: "table tabela grid planilha",
    icon: Table,
    line: true,
    template: (f) => `| ${f("col")} 1 | ${f("col")} 2 |\n| --- | --- |\n| ${f("cell")} 1 | ${f("cell")} 2 |\n| ${f("cell")} 3 | ${f("cell")} 4 |\n`,
  },
  {
    id: "kanban",
    section: "blocks",
    detail: "```kanban",
    terms: "kanban quadro board cartoes cards",
    icon: Columns3,
    line: true,
    template: (_f, t) =>
      "```kanban\n" +
      t("meetings.kanban.lanes")
        .split("|")
        .map((lane) => `## ${literal(lane.trim())}\n`)
        .join("\n") +
      "```\n",
  },
  { id: "code", section: "blocks", detail: "```", terms: "code codigo snippet", icon: Code, line: true, template: (f) => `\`\`\`${f("lang")}\n${f("code")}\n\`\`\`\n` },
  { id: "divider", section: "blocks", detail: "---", terms: "divider separador linha hr", icon: Minus, line: true, template: () => "\n---\n\n" },
  { id: "title", section: "text", detail: "#", terms: "title titulo heading h1", icon: Heading1, line: true, template: (f) => `# ${f("title")}\n` },
  { id: "subtitle", section: "text", detail: "##", terms: "subtitle subtitulo heading h2", icon: Heading2, line: true, template: (f) => `## ${f("subtitle")}\n` },
  { id: "quote", section: "text", detail: ">", terms: "quote citacao destaque", icon: Quote, line: true, template: (f) => `> ${f("quote")}\n` },
  { id: "bold", section: "text", detail: "**", terms: "bold negrito forte", icon: Bold, line: false, template: (f) => `**${f("bold")}**` },
  { id: "italic", section: "text", detail: "*", terms: "italic italico", icon: Italic, line: false, template: (f) => `*${f("italic")}*` },
  { id: "link", section: "text", detail: "[]()  ·  Alt+Enter", terms: "link url endereco", icon: Link, line: false, template: (f) => `[${f("text")}](${f("url")})` },
];

/** The whiteboard block: a fence with the info string lousa, a new id, and the closing fence. */
export const WHITEBOARD_ENTRY: PaletteEntry = {
  id: "lousa",
  section: "blocks",
  detail: "```lousa",
  terms: "lousa whiteboard quadro desenho drawing",
  icon: PenTool,
  line: true,
  template: () => `\`\`\`lousa\n${newWhiteboardId()}\n\`\`\`\n`,
};

/** The image entry: a picker of image files whose choices go in at the cursor. */
export function imageEntry(pick: (view: EditorView) => void): PaletteEntry {
  return { id: "imagem", section: "blocks", detail: "![]()", terms: "imagem image foto photo print screenshot picture", icon: ImagePlus, line: false, template: () => "", run: pick };
}

/** The built-in entries with the ones a host's sources add, after the kanban. */
export function entriesWith(extra: readonly PaletteEntry[]): PaletteEntry[] {
  const at = ENTRIES.findIndex((e) => e.id === "kanban") + 1;
  return [...ENTRIES.slice(0, at), ...extra, ...ENTRIES.slice(at)];
}

/** Lower case without accents. */
export function fold(text: string): string {
  return text.normalize("NFD").replace(/\p{M}/gu, "").toLowerCase();
}

/** The entries whose label, description and search terms hold the query, in palette order. */
export function matchingEntries(query: string, t: Translate, entries: readonly PaletteEntry[] = ENTRIES): PaletteEntry[] {
  const q = fold(query);
  if (!q) return [...entries];
  return entries.filter((e) => fold(`${t(`meetings.palette.${e.id}`)} ${t(`meetings.palette.desc.${e.id}`)} ${e.terms}`).includes(q));
}

/** The template of an entry, its fields numbered in order and shown with their placeholder texts. */
export function templateOf(entry: PaletteEntry, t: Translate): string {
  let n = 0;
  return entry.template((name) => `\${${++n}:${literal(t(`meetings.palette.ph.${name}`))}}`, t);
}

const WORD = /[\p{L}\p{N}_]*$/u;
const SLASH = /\/([\p{L}\p{N}_]*)$/u;

/** Where the palette's query starts and what it is, or null when the palette has nothing to do here. */
export function paletteQuery(lineBefore: string, explicit: boolean): { start: number; query: string } | null {
  const slash = SLASH.exec(lineBefore);
  if (slash) return { start: slash.index, query: slash[1] };
  if (!explicit) return null;
  const word = WORD.exec(lineBefore)!;
  return { start: word.index, query: word[0] };
}

export interface PaletteOptions {
  t: Translate;
  /** Entries offered besides the built-in ones' (whiteboards, images), in their sections. */
  entries?: readonly PaletteEntry[];
}

const SECTIONS: SectionId[] = ["lists", "blocks", "text"];

export function notePalette({ t, entries = ENTRIES }: PaletteOptions): Extension {
  const sections = new Map<SectionId, CompletionSection>(SECTIONS.map((id, rank) => [id, { name: t(`meetings.palette.section.${id}`), rank }]));
  const entryOf = new Map<Completion, PaletteEntry>();

  const completion = (entry: PaletteEntry): Completion => {
    const c: Completion = {
      label: t(`meetings.palette.${entry.id}`),
      detail: t(`meetings.palette.desc.${entry.id}`),
      section: sections.get(entry.section),
      apply: (view, chosen, from, to) => {
        if (entry.run) {
          view.dispatch({ changes: { from, to }, selection: { anchor: from } });
          entry.run(view);
          return;
        }
        let template = templateOf(entry, t);
        const line = view.state.doc.lineAt(from);
        if (entry.line && view.state.doc.sliceString(line.from, from).trim() !== "") template = `\n${template}`;
        snippet(template)(view, chosen, from, to);
      },
    };
    entryOf.set(c, entry);
    return c;
  };
  const all = entries.map(completion);

  const source = (context: CompletionContext): CompletionResult | null => {
    const line = context.state.doc.lineAt(context.pos);
    const found = paletteQuery(line.text.slice(0, context.pos - line.from), context.explicit);
    if (!found) return null;
    const shown = new Set(matchingEntries(found.query, t, entries));
    const options = all.filter((c) => shown.has(entryOf.get(c)!));
    if (options.length === 0) return null;
    return { from: line.from + found.start, options, filter: false };
  };

  return [
    autocompletion({
      override: [source],
      icons: false,
      tooltipClass: () => "cm-note-palette",
      addToOptions: [
        { render: (c) => iconElement(entryOf.get(c)?.icon), position: 20 },
        {
          render: (c) => {
            const detail = document.createElement("span");
            detail.className = "cm-palette-detail";
            detail.textContent = entryOf.get(c)?.detail ?? "";
            return detail;
          },
          position: 90,
        },
      ],
    }),
    EditorView.baseTheme({
      ".cm-tooltip.cm-tooltip-autocomplete.cm-note-palette": { padding: "4px 0 0", borderRadius: "10px", overflow: "hidden", fontFamily: "inherit", fontSize: "0.875rem", boxShadow: "0 8px 24px rgb(0 0 0 / 0.18)" },
      ".cm-tooltip.cm-tooltip-autocomplete.cm-note-palette > ul": { maxHeight: "22rem", minWidth: "20rem", fontFamily: "inherit" },
      ".cm-note-palette::after": {
        content: JSON.stringify(t("meetings.palette.footer")),
        display: "block",
        padding: "6px 10px",
        fontSize: "11px",
        whiteSpace: "pre",
        opacity: "0.75",
        borderTop: "1px solid var(--border, #ddd)",
      },
      ".cm-tooltip.cm-note-palette > ul > completion-section": {
        display: "block",
        padding: "8px 10px 2px",
        fontSize: "11px",
        fontWeight: "600",
        letterSpacing: "0.04em",
        textTransform: "uppercase",
        opacity: "0.7",
        borderBottom: "none",
      },
      ".cm-tooltip.cm-note-palette > ul > li": { display: "flex", alignItems: "center", gap: "8px", padding: "5px 10px", lineHeight: "1.3" },
      ".cm-note-palette .cm-completionLabel": { fontWeight: "500", whiteSpace: "nowrap" },
      ".cm-note-palette .cm-completionDetail": { fontStyle: "normal", opacity: "0.7", marginLeft: "0", flex: "1", whiteSpace: "nowrap", overflow: "hidden", textOverflow: "ellipsis" },
      ".cm-note-palette .cm-palette-detail": { fontFamily: "ui-monospace, SFMono-Regular, Menlo, monospace", fontSize: "11px", opacity: "0", whiteSpace: "nowrap" },
      ".cm-note-palette li:hover .cm-palette-detail, .cm-note-palette li[aria-selected] .cm-palette-detail": { opacity: "0.8" },
      ".cm-note-palette .cm-palette-icon": { width: "16px", height: "16px", flexShrink: "0", opacity: "0.8" },
    }),
  ];
}
