// The note editor as a component: one editor per note (hosts key it by note), made again only
// when the theme turns between light and dark. It hands every change of the document to its host
// as a reader of the whole text (joined only when read, so a keystroke in a long note costs no
// copy of it), and takes a different text from its host as one replacement. A note with an
// owner keeps its images in the local image store under "nota:<kind>:<id>"; the images its text
// no longer references are deleted when the editor is made and when it closes. Hosts make the
// editor only once the note's text is loaded, so that clean-up never judges a placeholder.
import { Annotation, EditorState, Transaction } from "@codemirror/state";
import { EditorView } from "@codemirror/view";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { localWhiteboardSource } from "../boards/whiteboard/local";
import { localFiles } from "../boards/whiteboard/stores";
import { whiteboardFileList } from "../generated/commands";
import { useIsDark } from "../prefs/theme";
import { noteEditorCore } from "./core";
import { cleanUpImages } from "./images";
import { noteText, textOf, type NoteText } from "./noteText";
import type { BoardComponents, ImageSource, KanbanSource, NoteOwner } from "./sources";

const imageSources = new Map<string, ImageSource>();

/** The image source of a note's owner: one object per owner key for the page's whole life. */
export function noteImageSource(owner: NoteOwner): ImageSource {
  const key = `nota:${owner.kind}:${owner.id}`;
  let source = imageSources.get(key);
  if (!source) {
    source = {
      files: localFiles(key),
      record: () => undefined,
      storedIds: () => whiteboardFileList({ id: key }),
      forget: () => undefined,
    };
    imageSources.set(key, source);
  }
  return source;
}

export interface NoteEditorProps {
  /** The note's text. A value that differs from the document replaces it. */
  value: string;
  /** Called after every change the editor makes, with a reader of the whole text. */
  onChange: (text: NoteText) => void;
  /** Placeholder while the note is empty; "meetings.notesPlaceholder" by default. */
  emptyText?: string;
  /** Accessible label of the editing area; "meetings.notesLabel" by default. */
  label?: string;
  /** Owner of the note's images; without one the note has no images. */
  owner?: NoteOwner;
  /** Whiteboard blocks and their palette entry (default on). */
  whiteboards?: boolean;
  /** Kanban blocks as separate documents (default on); off keeps each as Markdown in its block. */
  kanban?: boolean;
  /** Note images, with an `owner` (default on). */
  images?: boolean;
  /** The boards' components that draw kanban and whiteboard blocks; without them both stay code blocks. */
  components?: BoardComponents;
  /** Where the note's kanban documents live (with `kanban` on). */
  kanbanSource?: KanbanSource;
}

/** A replacement that came from the host, not from editing. */
const fromHost = Annotation.define<true>();

export function NoteEditor({ value, onChange, emptyText, label, owner, whiteboards = true, images = true, kanban = true, components, kanbanSource }: NoteEditorProps) {
  const { t } = useTranslation();
  const dark = useIsDark();
  const host = useRef<HTMLDivElement>(null);
  const view = useRef<EditorView | null>(null);
  const props = useRef({ value, onChange, emptyText, label, t });
  props.current = { value, onChange, emptyText, label, t };
  /** The text last handed over (as its reader) or taken in, so an echo of it changes nothing. */
  const known = useRef<string | NoteText>(value);
  /** The whiteboard open in its dialog, if any. */
  const [openWhiteboard, setOpenWhiteboard] = useState<string | null>(null);
  // The note's own whiteboards live on this machine, with the note's owner; they need an owner
  // and the boards' whiteboard components.
  const whiteboardSource = useMemo(
    () => (whiteboards && owner && components?.WhiteboardBlock && components.WhiteboardWindow ? localWhiteboardSource(owner, setOpenWhiteboard) : null),
    // Fixed for an editor, as the owner and the components are.
    // eslint-disable-next-line react-hooks/exhaustive-deps
    [],
  );

  useEffect(() => {
    const { emptyText, label, t } = props.current;
    const imageSource = owner && images ? noteImageSource(owner) : null;
    if (imageSource) void cleanUpImages(imageSource, textOf(known.current));
    const editor = new EditorView({
      parent: host.current!,
      state: EditorState.create({
        doc: textOf(known.current),
        extensions: [
          noteEditorCore({
            emptyText: emptyText ?? t("meetings.notesPlaceholder"),
            label: label ?? t("meetings.notesLabel"),
            t,
            dark,
            images: imageSource,
            components,
            whiteboards: whiteboardSource,
            kanban: kanban ? kanbanSource : null,
          }),
          EditorView.updateListener.of((u) => {
            if (!u.docChanged || u.transactions.every((tr) => tr.annotation(fromHost))) return;
            const text = noteText(u.state.doc);
            known.current = text;
            props.current.onChange(text);
          }),
        ],
      }),
    });
    view.current = editor;
    return () => {
      known.current = editor.state.doc.toString();
      editor.destroy();
      view.current = null;
      if (imageSource) void cleanUpImages(imageSource, known.current);
    };
    // The owner and the components are fixed for an editor: hosts key the editor by note.
  }, [dark]);

  useEffect(() => {
    const editor = view.current;
    if (!editor || value === textOf(known.current)) return;
    known.current = value;
    if (editor.state.doc.toString() === value) return;
    editor.dispatch({
      changes: { from: 0, to: editor.state.doc.length, insert: value },
      annotations: [fromHost.of(true), Transaction.addToHistory.of(false)],
    });
  }, [value]);

  const WhiteboardLayer = components?.WhiteboardWindow;
  return (
    <>
      <div ref={host} className="min-h-[16rem]" data-testid="editor-de-nota" />
      {openWhiteboard && WhiteboardLayer && <WhiteboardLayer id={openWhiteboard} owner={owner ?? null} onClose={() => setOpenWhiteboard(null)} />}
    </>
  );
}
