import { EditorState } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import i18n from "i18next";
import { noteEditorCore } from "../noteEditor/core";
import { noteMentions } from "./mentions";
import { mentionable } from "./SharedNote";

const ANA = { email: "ana.souza@zel.app", name: "Ana Souza" };
const ATTENDEES = [
  ANA,
  { email: "bruno.lima@zel.app", name: "Bruno Lima" },
  { email: "carla.dias@zel.app", name: "Carla  Dias" },
  { email: null, name: "Diego sem e-mail" },
  { email: " ", name: "Elisa em branco" },
];

const views: EditorView[] = [];
afterEach(() => {
  for (const v of views.splice(0)) v.destroy();
});

/** A note editor as the shared note builds it, written by Ana, with the meeting's attendees to mention. */
function note(doc = "") {
  const view = new EditorView({
    parent: document.body.appendChild(document.createElement("div")),
    state: EditorState.create({
      doc,
      selection: { anchor: doc.length },
      extensions: [
        noteMentions({ people: () => mentionable(ATTENDEES), me: () => ANA.email }),
        noteEditorCore({ emptyText: "", t: i18n.getFixedT("en"), dark: false }),
      ],
    }),
  });
  views.push(view);
  return view;
}

const type = (view: EditorView, text: string) => {
  for (const ch of text) {
    const at = view.state.selection.main.head;
    view.dispatch({ changes: { from: at, insert: ch }, selection: { anchor: at + 1 }, userEvent: "input.type" });
  }
};
const press = (view: EditorView, key: string, mods: KeyboardEventInit = {}) =>
  view.contentDOM.dispatchEvent(new KeyboardEvent("keydown", { key, bubbles: true, cancelable: true, ...mods }));
const offered = () => [...document.querySelectorAll('[data-testid="sugestao-de-mencao"]')].map((o) => o.textContent);
const chosen = () => document.querySelector('[data-testid="sugestao-de-mencao"][aria-selected="true"]')?.textContent;

describe("mentions in the shared note", () => {
  it("offers the attendees that have an e-mail, the writer left out, as a card comment does", () => {
    expect(mentionable(ATTENDEES).map((p) => p.email)).toEqual([ANA.email, "bruno.lima@zel.app", "carla.dias@zel.app"]);
    const view = note("Pauta ");
    type(view, "@");
    expect(document.querySelector('[data-testid="sugestoes-de-mencao"]')).toBeNull();
    type(view, "a");
    expect(offered()).toEqual(["Bruno Lima bruno.lima@zel.app", "Carla Dias carla.dias@zel.app"]);
    expect(view.contentDOM.getAttribute("aria-activedescendant")).toBe(document.querySelector('[aria-selected="true"]')!.id);
    type(view, "x");
    expect(offered()).toEqual([]);
  });

  it.each([
    ["Enter", [], "Bruno Lima"],
    ["Tab", [], "Bruno Lima"],
    ["Enter", ["ArrowDown"], "Carla Dias"],
    ["Tab", ["ArrowUp"], "Carla Dias"],
    ["Enter", ["ArrowDown", "ArrowDown"], "Bruno Lima"],
  ])("%s after %j writes the one chosen and closes the list", (key, moves, name) => {
    const view = note("Pauta: ");
    type(view, "@a");
    for (const move of moves) press(view, move);
    expect(chosen()).toContain(name);
    press(view, key);
    expect(view.state.doc.toString()).toBe(`Pauta: @${name} `);
    expect(view.state.selection.main.head).toBe(view.state.doc.length);
    expect(offered()).toEqual([]);
  });

  it("Esc closes only the list, until the text changes; Enter and Tab then act as in the note", () => {
    const view = note("- item ");
    type(view, "@br");
    expect(offered()).toHaveLength(1);
    press(view, "Escape");
    expect(offered()).toEqual([]);
    type(view, "u");
    expect(offered()).toEqual(["Bruno Lima bruno.lima@zel.app"]);
    press(view, "Escape");
    press(view, "Enter");
    expect(view.state.doc.toString()).toBe("- item @bru\n- ");
  });

  it("a click on a person writes them", () => {
    const view = note();
    type(view, "@car");
    document.querySelector('[data-testid="sugestao-de-mencao"]')!.dispatchEvent(new MouseEvent("mousedown", { bubbles: true, cancelable: true }));
    expect(view.state.doc.toString()).toBe("@Carla Dias ");
  });
});
