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
import { RaiasDoKanban } from "./noteComponents";

/** Kanban blocks of a description are Markdown in their block, drawn as lanes; nothing else. */
const COMPONENTES: BoardComponents = { RaiasDoKanban };

export function DescricaoDoCartao({ texto, awareness }: { texto: Y.Text; awareness: Awareness | null }) {
  const { t } = useTranslation();
  const dark = useIsDark();
  const host = useRef<HTMLDivElement>(null);
  const textos = useRef(t);
  textos.current = t;

  // One editor per shared text, made again only when the theme turns.
  useEffect(() => {
    const t = textos.current;
    const view = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: texto.toString(),
        extensions: [
          noteEditorCore({
            vazio: t("boards.card.descriptionPlaceholder"),
            rotulo: t("boards.card.description"),
            t,
            dark,
            history: false,
            mais: false,
            componentes: COMPONENTES,
            kanban: null,
            lousa: null,
            imagens: null,
          }),
          Prec.high(keymap.of(yUndoManagerKeymap)),
          yCollab(texto, awareness, { undoManager: new Y.UndoManager(texto) }),
          EditorView.theme({ ".cm-content": { minHeight: "5rem" } }),
        ],
      }),
    });
    return () => {
      view.destroy();
      // Others stop seeing this cursor once the description is closed.
      awareness?.setLocalStateField("cursor", null);
    };
  }, [texto, awareness, dark]);

  return <div ref={host} data-testid="descricao-do-cartao" className="rounded-md border border-border bg-background text-sm focus-within:ring-2 focus-within:ring-ring" />;
}
