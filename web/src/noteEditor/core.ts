// The note editor's core: every extension a note host needs, from one set of options. The
// private notes (through `NoteEditor`), the shared note (with its shared-text binding and the
// shared document's undo) and later note hosts build their editors on it.
import { defaultKeymap, history, historyKeymap, redo } from "@codemirror/commands";
import { Prec, type Extension } from "@codemirror/state";
import { EditorView, keymap, placeholder } from "@codemirror/view";
import { DEFAULT_BACKGROUND } from "./colors";
import { formatBar, translateFacet } from "./formatBar";
import { command, format } from "./formatting";
import { boardBlocks } from "./boardBlocks";
import { noteImages, pickImages } from "./imageLayer";
import { entriesWith, imageEntry, notePalette, WHITEBOARD_ENTRY, type PaletteEntry, type Translate } from "./palette";
import { plusButton } from "./plusButton";
import { markerReplacement } from "./lists";
import { livePreview, openLinkAtCursor } from "./preview";
import { darkFacet, editorFocus } from "./shared";
import type { BoardComponents, ImageSource, KanbanSource, WhiteboardSource } from "./sources";
import { inlineTags } from "./tagLayer";
import { noteMarkdown } from "./language";

export interface NoteEditorOptions {
  /** Shown while the note is empty. */
  emptyText: string;
  /** The interface's translation (palette, bars, hints). */
  t: Translate;
  /** Whiteboard blocks and their palette entry, from this source; none leaves them as code blocks. */
  whiteboards?: WhiteboardSource | null;
  /** Kanban blocks kept as documents of this source; none keeps each kanban as Markdown in its block. */
  kanban?: KanbanSource | null;
  /** Note images stored in this source; none means the note has no images. */
  images?: ImageSource | null;
  /** The boards' components that draw kanban and whiteboard blocks; none leaves both as code blocks. */
  components?: BoardComponents | null;
  /** false hides the "+" button (the palette still opens with "/" and Ctrl+Space). */
  showPlus?: boolean;
  /** Draws for a dark theme: every resolved theme but "light". */
  dark: boolean;
  /** The accessible label of the editing area. */
  label?: string;
  /**
   * The editor keeps its own undo history (Ctrl+Z, Ctrl+Y, Ctrl+Shift+Z). A host that brings
   * its own (the shared note's shared document) passes false and adds its keys.
   */
  history?: boolean;
}

const TAB_STOPS = 'a[href], button, input, select, textarea, [tabindex], [contenteditable="true"]';

/**
 * Tab out of the editor: to the next control of the page, as the browser goes; after the page's
 * last control, round to its first rather than leave the focus nowhere.
 */
export function tabOut(view: EditorView): boolean {
  const stops = [...view.dom.ownerDocument.querySelectorAll<HTMLElement>(TAB_STOPS)].filter(
    (el) => el.tabIndex >= 0 && !el.matches(":disabled") && !view.dom.contains(el) && el.getClientRects().length > 0,
  );
  if (stops.some((el) => view.dom.compareDocumentPosition(el) & Node.DOCUMENT_POSITION_FOLLOWING)) return false;
  if (stops.length === 0) return false;
  stops[0].focus();
  return true;
}

/** Line moves and copies with Alt+Arrow are not note editing. */
const LINE_MOVES = new Set(["Alt-ArrowUp", "Alt-ArrowDown", "Shift-Alt-ArrowUp", "Shift-Alt-ArrowDown"]);

/** Pasted whiteboard clipboard objects are not note text. */
const WHITEBOARD_CLIPBOARD = /^\s*\{\s*"type"\s*:\s*"excalidraw\/clipboard/;

const formattingKeys = keymap.of([
  { key: "Mod-b", run: command(format.bold), preventDefault: true },
  { key: "Mod-i", run: command(format.italic), preventDefault: true },
  { key: "Mod-u", run: command(format.underline), preventDefault: true },
  { key: "Mod-Shift-x", run: command(format.strike), preventDefault: true },
  { key: "Mod-Shift-h", run: command(format.background(DEFAULT_BACKGROUND)), preventDefault: true },
  { key: "Alt-Enter", run: openLinkAtCursor },
  { key: "Tab", run: tabOut },
]);

function look(showPlus: boolean) {
  return EditorView.theme({
    "&": { fontSize: "0.95rem" },
    "&.cm-focused": { outline: "none" },
    ".cm-scroller": { fontFamily: "inherit", lineHeight: "1.65" },
    // The content keeps the editor's width: a wide block (a kanban's lanes, a whiteboard) scrolls
    // inside its own frame instead of widening every line of the note.
    ".cm-content": { minWidth: "0", padding: `12px 12px 12px ${showPlus ? 30 : 12}px`, caretColor: "var(--foreground)" },
    ".cm-cursor": { borderLeftColor: "var(--foreground)" },
    ".cm-placeholder": { color: "var(--muted-foreground)" },
    ".cm-md-h1": { fontSize: "1.6em", fontWeight: "700", lineHeight: "1.35" },
    ".cm-md-h2": { fontSize: "1.3em", fontWeight: "650", lineHeight: "1.4" },
    ".cm-md-h3": { fontSize: "1.1em", fontWeight: "600" },
    ".cm-md-strong": { fontWeight: "700" },
    ".cm-md-em": { fontStyle: "italic" },
    ".cm-md-strike": { textDecoration: "line-through" },
    ".cm-md-code": { fontFamily: "ui-monospace, SFMono-Regular, Menlo, monospace", fontSize: "0.9em", background: "var(--muted)", borderRadius: "4px", padding: "0 3px" },
    ".cm-md-link": { color: "var(--primary)", textDecoration: "underline", textUnderlineOffset: "2px" },
    ".cm-md-link-live": { cursor: "pointer" },
    ".cm-list-bullet": { display: "inline-block", minWidth: "0.6em", textAlign: "center", color: "var(--muted-foreground)" },
    ".cm-list-number": { color: "var(--muted-foreground)", fontVariantNumeric: "tabular-nums" },
    ".cm-md-quote": { borderLeft: "3px solid var(--border)", paddingLeft: "12px !important", color: "var(--muted-foreground)" },
    ".cm-md-hr": { backgroundImage: "linear-gradient(var(--border), var(--border))", backgroundSize: "100% 1px", backgroundPosition: "center", backgroundRepeat: "no-repeat" },
    ".cm-task-box": {
      display: "inline-block",
      width: "14px",
      height: "14px",
      marginRight: "6px",
      verticalAlign: "-2px",
      border: "1.5px solid var(--field-border)",
      borderRadius: "4px",
      cursor: "pointer",
    },
    ".cm-task-box[aria-checked=true]": {
      background: "var(--primary)",
      borderColor: "var(--primary)",
      backgroundImage:
        "url(\"data:image/svg+xml,%3Csvg xmlns='http://www.w3.org/2000/svg' viewBox='0 0 24 24' fill='none' stroke='white' stroke-width='3' stroke-linecap='round' stroke-linejoin='round'%3E%3Cpath d='M20 6 9 17l-5-5'/%3E%3C/svg%3E\")",
      backgroundSize: "contain",
    },
    ".cm-task-done": { color: "var(--muted-foreground)", textDecoration: "line-through" },
    ".cm-tag-u": { textDecoration: "underline" },
    ".cm-tag-chip": { borderRadius: "4px", padding: "0 2px" },
    ".cm-md-table": { margin: "4px 0 4px 6px", overflowX: "auto", cursor: "text" },
    ".cm-md-table table": { borderCollapse: "collapse", fontSize: "0.95em" },
    ".cm-md-table th, .cm-md-table td": { border: "1px solid var(--border)", padding: "4px 10px", textAlign: "left", verticalAlign: "top" },
    ".cm-md-table th": { fontWeight: "600", background: "var(--muted)" },
    ".cm-tooltip": { background: "var(--popover)", color: "var(--popover-foreground)", border: "1px solid var(--border)" },
    ".cm-tooltip-autocomplete > ul > li[aria-selected]": { background: "var(--accent)", color: "var(--accent-foreground)" },
  });
}

/** The extensions of a note editor. */
export function noteEditorCore(options: NoteEditorOptions): Extension {
  const { emptyText, t, showPlus = true, dark, label, history: ownHistory = true, images, components, kanban, whiteboards } = options;
  const extra: PaletteEntry[] = [];
  if (components && whiteboards) extra.push(WHITEBOARD_ENTRY);
  if (images) extra.push(imageEntry(pickImages));
  return [
    darkFacet.of(dark),
    translateFacet.of(t),
    editorFocus,
    Prec.highest(
      EditorView.domEventHandlers({
        paste: (e) => {
          const text = e.clipboardData?.getData("text/plain") ?? "";
          if (!WHITEBOARD_CLIPBOARD.test(text)) return false;
          e.preventDefault();
          return true;
        },
      }),
    ),
    Prec.high(formattingKeys),
    noteMarkdown(),
    markerReplacement,
    ownHistory ? [history(), keymap.of([...historyKeymap, { key: "Ctrl-Shift-z", mac: "Mod-Shift-z", run: redo, preventDefault: true }])] : [],
    keymap.of(defaultKeymap.filter((binding) => !LINE_MOVES.has(binding.key ?? ""))),
    livePreview,
    inlineTags,
    notePalette({ t, entries: entriesWith(extra) }),
    noteImages(images),
    boardBlocks(components, kanban, whiteboards),
    formatBar,
    showPlus ? plusButton : [],
    placeholder(emptyText),
    EditorView.lineWrapping,
    EditorView.contentAttributes.of({ "aria-label": label ?? t("meetings.notesLabel"), "data-testid": "editor-da-nota" }),
    look(showPlus),
  ];
}

export type { Translate };
