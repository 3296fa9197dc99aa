// Mentions in the shared note, offered as a card comment offers them: "@" followed by what is
// typed at the cursor lists the people it matches (up to 8, the writer left out); Up and Down move
// in the list, Enter or Tab writes "@" + name + " " in place of what was typed, Esc closes the
// list until the cursor moves or the text changes. A click on a person chooses them too.
import { Prec, StateEffect, StateField, type EditorState, type Extension } from "@codemirror/state";
import { EditorView, keymap, showTooltip, type Tooltip, type TooltipView } from "@codemirror/view";
import type { Person } from "../boards/kanban/document";
import { choiceText, queryAtCursor, suggestions } from "../boards/kanban/mentions";

export interface MentionSource {
  /** The people that can be mentioned now. */
  people: () => Person[];
  /** The writer's e-mail, never suggested. */
  me: () => string;
}

/** The open list: the typed "@" + query spans `from` to `to`. */
interface OpenList {
  from: number;
  to: number;
  matches: Person[];
  active: number;
}

interface ListState {
  open: OpenList | null;
  /** Where Esc closed the list; it stays closed while the cursor stays there and the text is unchanged. */
  dismissedAt: number | null;
}

const moveTo = StateEffect.define<number>();
const dismiss = StateEffect.define<null>();

let lists = 0;

export function noteMentions(source: MentionSource): Extension {
  const listId = `mencoes-da-nota-${++lists}`;

  const openAt = (state: EditorState, active: number): OpenList | null => {
    const range = state.selection.main;
    if (!range.empty) return null;
    const line = state.doc.lineAt(range.head);
    const query = queryAtCursor(line.text, range.head - line.from);
    if (!query) return null;
    const matches = suggestions(query.query, source.people(), source.me());
    if (matches.length === 0) return null;
    return { from: line.from + query.start, to: range.head, matches, active: Math.min(active, matches.length - 1) };
  };

  const field = StateField.define<ListState>({
    create: (state) => ({ open: openAt(state, 0), dismissedAt: null }),
    update(value, tr) {
      const head = tr.state.selection.main.head;
      let dismissedAt = tr.docChanged || head !== value.dismissedAt ? null : value.dismissedAt;
      let active = tr.docChanged ? 0 : (value.open?.active ?? 0);
      for (const e of tr.effects) {
        if (e.is(dismiss)) dismissedAt = head;
        if (e.is(moveTo)) active = e.value;
      }
      if (dismissedAt !== null) return { open: null, dismissedAt };
      if (!tr.docChanged && !tr.selection && active === value.open?.active) return value;
      return { open: openAt(tr.state, active), dismissedAt };
    },
  });

  const choose = (view: EditorView, person: Person): void => {
    const open = view.state.field(field).open;
    if (!open) return;
    const written = choiceText(person);
    view.dispatch({
      changes: { from: open.from, to: open.to, insert: written },
      selection: { anchor: open.from + written.length },
      userEvent: "input.complete",
      scrollIntoView: true,
    });
  };

  const whileOpen = (run: (view: EditorView, open: OpenList) => void) => (view: EditorView) => {
    const open = view.state.field(field).open;
    if (!open) return false;
    run(view, open);
    return true;
  };
  const keys = keymap.of([
    { key: "ArrowDown", run: whileOpen((view, open) => view.dispatch({ effects: moveTo.of((open.active + 1) % open.matches.length) })) },
    { key: "ArrowUp", run: whileOpen((view, open) => view.dispatch({ effects: moveTo.of((open.active + open.matches.length - 1) % open.matches.length) })) },
    { key: "Enter", run: whileOpen((view, open) => choose(view, open.matches[open.active])) },
    { key: "Tab", run: whileOpen((view, open) => choose(view, open.matches[open.active])) },
    { key: "Escape", run: whileOpen((view) => view.dispatch({ effects: dismiss.of(null) })) },
  ]);

  const render = (list: HTMLUListElement, open: OpenList, view: EditorView) => {
    list.replaceChildren(
      ...open.matches.map((p, i) => {
        const item = document.createElement("li");
        item.id = `${listId}-${i}`;
        item.setAttribute("role", "option");
        item.setAttribute("aria-selected", String(i === open.active));
        item.dataset.testid = "sugestao-de-mencao";
        item.className = `cursor-pointer rounded px-2 py-1 ${i === open.active ? "bg-accent text-accent-foreground" : ""}`;
        const name = document.createElement("span");
        name.className = "font-medium";
        name.textContent = p.name;
        const email = document.createElement("span");
        email.className = "text-xs text-muted-foreground";
        email.textContent = p.email;
        item.append(name, " ", email);
        // Chosen before the editor loses its focus.
        item.addEventListener("mousedown", (e) => {
          e.preventDefault();
          choose(view, p);
        });
        return item;
      }),
    );
  };

  const listView = (view: EditorView): TooltipView => {
    const dom = document.createElement("div");
    dom.className = "cm-note-mentions";
    const list = document.createElement("ul");
    list.id = listId;
    list.setAttribute("role", "listbox");
    list.dataset.testid = "sugestoes-de-mencao";
    list.className = "w-64 rounded-md border border-border bg-popover p-1 text-sm text-popover-foreground shadow-lg";
    dom.append(list);
    const draw = (state: EditorState) => {
      const open = state.field(field).open;
      if (open) render(list, open, view);
    };
    draw(view.state);
    return { dom, update: (u) => u.state.field(field) !== u.startState.field(field) && draw(u.state) };
  };

  // One tooltip object while the list stays open at the same "@", so its view is kept and redrawn.
  let shown: { from: number; tooltip: Tooltip } | null = null;
  const tooltip = showTooltip.compute([field], (state) => {
    const open = state.field(field).open;
    if (!open) return (shown = null);
    if (shown?.from !== open.from) shown = { from: open.from, tooltip: { pos: open.from, above: false, create: listView } };
    return shown.tooltip;
  });

  const attributes = EditorView.contentAttributes.compute([field], (state): Record<string, string> => {
    const open = state.field(field).open;
    return open
      ? { "aria-autocomplete": "list", "aria-controls": listId, "aria-activedescendant": `${listId}-${open.active}` }
      : { "aria-autocomplete": "list" };
  });

  return [
    field,
    tooltip,
    attributes,
    Prec.highest(keys),
    EditorView.baseTheme({ ".cm-tooltip.cm-note-mentions": { background: "transparent", border: "none" } }),
  ];
}
