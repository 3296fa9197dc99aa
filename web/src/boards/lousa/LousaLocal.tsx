// A whiteboard kept on this machine, as the dialog of a note shows it: read once, then saved
// 600 ms after each change and on close, its images in the local store under its id, and its
// snapshot saved on close when the drawing changed.
import { useEffect, useMemo, useState } from "react";
import type { NoteOwner } from "../../noteEditor/sources";
import { Carregando } from "./Carregando";
import type { Element } from "./drawing";
import { LocalSaver, readLocal } from "./local";
import { localFiles } from "./stores";
import { Whiteboard } from "./Whiteboard";

export function LousaLocal({ id, dono, dark, focar = false }: { id: string; dono: NoteOwner | null; dark: boolean; focar?: boolean }) {
  const [initial, setInitial] = useState<Element[] | null>(null);
  const saver = useMemo(() => new LocalSaver(id), [id]);

  useEffect(() => {
    let alive = true;
    void readLocal(id).then((elements) => alive && setInitial(elements));
    return () => {
      alive = false;
    };
  }, [id]);
  useEffect(() => () => void saver.close(), [saver]);

  if (!initial) return <Carregando />;
  return <Whiteboard id={id} initial={initial} files={localFiles(id)} onElements={(els) => saver.changed(els)} snapshotOwner={dono} dark={dark} focusOnOpen={focar} />;
}

export default LousaLocal;
