// The dialog where the person chooses which notebook notes a plug-in may read: newest changed
// first, each with its folder path, a search that ignores accents and case, and a cap on how
// many can be checked.
import { Check } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { notebookTree, type NoteItem, type NotesTree } from "../generated/commands";
import { fold } from "../folderTree/model";
import { Modal } from "../ui/Modal";
import { VirtualList } from "../ui/VirtualList";

/** Folders shown in a note's path, from the root. */
const PATH_FOLDERS = 9;

export interface PickableNote {
  id: string;
  title: string;
  path: string;
  /** Title and path folded, for the search. */
  searchKey: string;
}

/** The notes of the tree, newest changed first, each with its folder path. */
export function pickableNotes(tree: NotesTree, untitled: string): PickableNote[] {
  const folders = new Map(tree.folders.map((p) => [p.id, p]));
  const path = (folder: string | null): string => {
    const names: string[] = [];
    const seen = new Set<string>();
    for (let id = folder; id !== null && !seen.has(id); ) {
      seen.add(id);
      const p = folders.get(id);
      if (!p) break;
      names.unshift(p.name);
      id = p.parentId;
    }
    return names.slice(0, PATH_FOLDERS).join(" / ");
  };
  return [...tree.notes]
    .sort((a: NoteItem, b: NoteItem) => b.updatedAtMs - a.updatedAtMs)
    .map((n) => {
      const title = n.title || untitled;
      const route = path(n.folderId);
      return { id: n.id, title, path: route, searchKey: fold(`${title} ${route}`) };
    });
}

export function filterNotes(notes: PickableNote[], query: string): PickableNote[] {
  const q = fold(query.trim());
  return q === "" ? notes : notes.filter((n) => n.searchKey.includes(q));
}

const ROW_HEIGHT = 52;

export function NotePicker({
  plugin,
  checked,
  max,
  onDone,
}: {
  plugin: string;
  checked: string[];
  max: number;
  /** The checked ids, or null when the person cancels. */
  onDone: (ids: string[] | null) => void;
}) {
  const { t } = useTranslation();
  const [tree, setTree] = useState<NotesTree | null>(null);
  const [query, setQuery] = useState("");
  const [picked, setPicked] = useState<string[]>(() => [...new Set(checked)].slice(0, max));

  useEffect(() => {
    let alive = true;
    notebookTree().then(
      (data) => {
        if (alive) setTree(data);
      },
      () => {
        if (alive) setTree({ folders: [], notes: [] });
      },
    );
    return () => {
      alive = false;
    };
  }, []);

  const untitled = t("plugins.notes.untitled");
  const all = useMemo(() => (tree ? pickableNotes(tree, untitled) : null), [tree, untitled]);
  const visible = useMemo(() => (all ? filterNotes(all, query) : []), [all, query]);
  // Only notes that exist count against the cap.
  const existing = useMemo(() => (all ? picked.filter((id) => all.some((n) => n.id === id)) : picked), [all, picked]);
  const full = existing.length >= max;

  const toggle = (id: string) =>
    setPicked((current) => {
      if (current.includes(id)) return current.filter((x) => x !== id);
      return existing.length >= max ? current : [...current, id];
    });

  return (
    <Modal
      open
      onOpenChange={(open) => {
        if (!open) onDone(null);
      }}
      title={t("plugins.notes.title", { plugin })}
      description={t("plugins.notes.description", { plugin })}
      closeLabel={t("plugins.notes.close")}
      width="36rem"
      testId="seletor-de-notas"
    >
      <input
        type="search"
        className="mt-4 w-full rounded-md border border-input bg-background px-3 py-2 text-sm"
        placeholder={t("plugins.notes.search")}
        aria-label={t("plugins.notes.search")}
        value={query}
        onChange={(e) => setQuery(e.target.value)}
        autoFocus
      />
      <div className="mt-3 h-80 min-h-0 rounded-md border border-border">
        {all === null ? (
          <p className="p-4 text-sm text-muted-foreground">{t("plugins.notes.loading")}</p>
        ) : visible.length === 0 ? (
          <p className="p-4 text-sm text-muted-foreground">
            {all.length === 0 ? t("plugins.notes.empty") : t("plugins.notes.noMatch")}
          </p>
        ) : (
          <VirtualList
            className="h-full overflow-auto"
            role="list"
            count={visible.length}
            rowHeight={ROW_HEIGHT}
            renderRow={(i) => {
              const n = visible[i];
              const checked = picked.includes(n.id);
              return (
                <label
                  key={n.id}
                  role="listitem"
                  className="flex h-[52px] cursor-pointer items-center gap-3 border-b border-border px-3 last:border-b-0 hover:bg-muted/60"
                >
                  <input
                    type="checkbox"
                    className="h-4 w-4 accent-primary"
                    checked={checked}
                    disabled={!checked && full}
                    onChange={() => toggle(n.id)}
                    aria-describedby={`caminho-${n.id}`}
                  />
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm">{n.title}</span>
                    <span id={`caminho-${n.id}`} className="block truncate text-xs text-muted-foreground">
                      {n.path}
                    </span>
                  </span>
                </label>
              );
            }}
          />
        )}
      </div>
      <div className="mt-4 flex items-center gap-3">
        <span className="flex-1 text-sm text-muted-foreground" aria-live="polite" data-testid="contador-de-notas">
          {t("plugins.notes.counter", { "marcadas": existing.length, "teto": max })}
        </span>
        <button
          type="button"
          className="rounded-md border border-border px-3 py-2 text-sm hover:bg-muted"
          onClick={() => onDone(null)}
        >
          {t("plugins.notes.cancel")}
        </button>
        <button
          type="button"
          className="inline-flex items-center gap-1.5 rounded-md bg-primary px-3 py-2 text-sm text-primary-foreground hover:bg-primary/90"
          onClick={() => onDone(existing)}
        >
          <Check className="h-4 w-4" aria-hidden />
          {t("plugins.notes.share")}
        </button>
      </div>
    </Modal>
  );
}
