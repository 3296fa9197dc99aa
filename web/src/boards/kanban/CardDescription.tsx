// A card's description: the note editor's core bound to the card's shared text, so everyone on
// the kanban edits it at once (other people's cursors in their colours, undo of one's own edits
// only). A description holds no images and no whiteboards, and a kanban block in it stays
// Markdown, drawn as lanes.
import { EditorState, Prec } from "@codemirror/state";
import { EditorView, keymap } from "@codemirror/view";
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { yCollab, yUndoManagerKeymap } from "y-codemirror.next";
import type { Awareness } from "y-protocols/awareness";
import * as Y from "yjs";
import { noteEditorCore } from "../../noteEditor/core";
import type { BoardComponents } from "../../noteEditor/sources";
import { useIsDark } from "../../prefs/theme";
import { MarkdownLanes } from "./noteComponents";

/** Kanban blocks of a description are Markdown in their block, drawn as lanes; nothing else. */
const BLOCK_COMPONENTS: BoardComponents = { KanbanLanes: MarkdownLanes };

export function CardDescription({ text, awareness }: { text: Y.Text; awareness: Awareness | null }) {
  const { t } = useTranslation();
  const dark = useIsDark();
  const host = useRef<HTMLDivElement>(null);
  const tRef = useRef(t);
  tRef.current = t;

  // One editor per shared text, made again only when the theme turns.
  useEffect(() => {
    const t = tRef.current;
    const view = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: text.toString(),
        extensions: [
          noteEditorCore({
            emptyText: t("boards.card.descriptionPlaceholder"),
            label: t("boards.card.description"),
            t,
            dark,
            history: false,
            showPlus: false,
            components: BLOCK_COMPONENTS,
            kanban: null,
            whiteboards: null,
            images: null,
          }),
          Prec.high(keymap.of(yUndoManagerKeymap)),
          yCollab(text, awareness, { undoManager: new Y.UndoManager(text) }),
          EditorView.theme({ ".cm-content": { minHeight: "5rem" } }),
        ],
      }),
    });
    return () => {
      view.destroy();
      // Others stop seeing this cursor once the description is closed.
      awareness?.setLocalStateField("cursor", null);
    };
  }, [text, awareness, dark]);

  return <div ref={host} data-testid="descricao-do-cartao" className="rounded-md border border-border bg-background text-sm focus-within:ring-2 focus-within:ring-ring" />;
}
