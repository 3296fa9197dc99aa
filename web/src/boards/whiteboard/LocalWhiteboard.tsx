// A whiteboard kept on this machine, as the dialog of a note shows it: read once, then saved
// 600 ms after each change and on close, its images in the local store under its id, and its
// snapshot saved on close when the drawing changed.
import { useEffect, useMemo, useState } from "react";
import type { NoteOwner } from "../../noteEditor/sources";
import { Loading } from "./Loading";
import type { Element } from "./drawing";
import { LocalSaver, readLocal } from "./local";
import { localFiles } from "./stores";
import { Whiteboard } from "./Whiteboard";

export function LocalWhiteboard({ id, owner, dark, focusOnOpen = false }: { id: string; owner: NoteOwner | null; dark: boolean; focusOnOpen?: boolean }) {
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

  if (!initial) return <Loading />;
  return <Whiteboard id={id} initial={initial} files={localFiles(id)} onElements={(els) => saver.changed(els)} snapshotOwner={owner} dark={dark} focusOnOpen={focusOnOpen} />;
}

export default LocalWhiteboard;
