// The editor's authorship gutter: one mark per line that someone known wrote, with a dot per
// author in their colour; pointing at a mark asks for the author card.
import { RangeSet, RangeSetBuilder, StateEffect, type Extension } from "@codemirror/state";
import { EditorView, GutterMarker, ViewPlugin, gutter, type ViewUpdate } from "@codemirror/view";
import type * as Y from "yjs";
import { authorList, dotsOf, lineMarks, type LineMark } from "./authorship";

export type MarkPointer = (mark: LineMark | null, anchor: DOMRect | null) => void;

const refresh = StateEffect.define<null>();

class AuthorsMarker extends GutterMarker {
  constructor(
    readonly mark: LineMark,
    private readonly colorOf: (email: string) => string,
    readonly onPoint: MarkPointer,
  ) {
    super();
  }

  eq(other: GutterMarker): boolean {
    return other instanceof AuthorsMarker && authorList(other.mark) === authorList(this.mark);
  }

  toDOM(): Node {
    const el = document.createElement("span");
    el.className = "cm-author-mark";
    el.dataset.testid = "autoria-da-linha";
    el.dataset.author = this.mark.top;
    el.dataset.authors = authorList(this.mark);
    for (const dot of dotsOf(this.mark, this.colorOf)) {
      const d = document.createElement("span");
      d.className = "cm-author-dot";
      d.style.width = d.style.height = `${dot.size}px`;
      d.style.background = dot.color;
      el.appendChild(d);
    }
    el.addEventListener("mouseenter", () => this.onPoint(this.mark, el.getBoundingClientRect()));
    el.addEventListener("mouseleave", () => this.onPoint(null, null));
    return el;
  }
}

export function authorshipGutter(
  text: Y.Text,
  authors: Y.Map<string>,
  colorOf: (email: string) => string,
  point: MarkPointer,
): Extension {
  const build = (view: EditorView): RangeSet<GutterMarker> => {
    const marks = lineMarks(text, authors);
    const builder = new RangeSetBuilder<GutterMarker>();
    const lines = view.state.doc.lines;
    marks.forEach((mark, i) => {
      if (mark && i < lines) {
        const from = view.state.doc.line(i + 1).from;
        builder.add(from, from, new AuthorsMarker(mark, colorOf, point));
      }
    });
    return builder.finish();
  };

  const marks = ViewPlugin.fromClass(
    class {
      markers: RangeSet<GutterMarker>;
      private readonly stop: () => void;
      constructor(view: EditorView) {
        this.markers = build(view);
        // A newly mapped author changes marks without a text change.
        let queued = false;
        let gone = false;
        const observer = () => {
          if (queued) return;
          queued = true;
          queueMicrotask(() => {
            queued = false;
            if (!gone) view.dispatch({ effects: refresh.of(null) });
          });
        };
        authors.observe(observer);
        this.stop = () => {
          gone = true;
          authors.unobserve(observer);
        };
      }
      update(u: ViewUpdate) {
        if (u.docChanged || u.transactions.some((tr) => tr.effects.some((e) => e.is(refresh)))) this.markers = build(u.view);
      }
      destroy() {
        this.stop();
      }
    },
  );

  return [
    marks,
    gutter({
      class: "cm-authorship",
      markers: (view) => view.plugin(marks)?.markers ?? RangeSet.empty,
    }),
    EditorView.baseTheme({
      ".cm-authorship": { minWidth: "22px" },
      ".cm-author-mark": { display: "flex", alignItems: "center", gap: "2px", height: "100%", paddingLeft: "4px", cursor: "default" },
      ".cm-author-dot": { display: "inline-block", borderRadius: "9999px" },
    }),
  ];
}
