// Moving a tree entry without a mouse: a dialog listing where it may go (the top level and every
// folder that keeps the tree a tree, by path), filtered as one types; Enter or a click moves.
import { CornerLeftUp, Folder } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { Modal } from "../ui/Modal";
import { VirtualList } from "../ui/VirtualList";
import { canDrop, type DraggedEntry } from "./drag";
import { folderPath, fold, terms, type Tree, type TreeItem } from "./model";

const ROW_HEIGHT = 32;

export function MoveToDialog({
  ns,
  tree,
  moving,
  onClose,
  onMove,
}: {
  ns: string;
  tree: Tree<TreeItem> | null;
  moving: DraggedEntry | null;
  onClose: () => void;
  onMove: (entry: DraggedEntry, target: string | null) => void;
}) {
  const { t } = useTranslation();
  const [filter, setFilter] = useState("");
  const filterInput = useRef<HTMLInputElement>(null);
  // The dialog focuses its first control (the close button) when it opens; the filter takes the
  // focus right after, so typing filters at once.
  useEffect(() => {
    if (!moving) return;
    const timer = setTimeout(() => filterInput.current?.focus(), 0);
    return () => clearTimeout(timer);
  }, [moving]);
  const targets = useMemo(() => {
    if (!tree || !moving) return [];
    const all: { id: string | null; label: string }[] = [{ id: null, label: t(`${ns}.topLevel`) }];
    for (const p of tree.folderById.values())
      all.push({ id: p.id, label: folderPath(tree, p.id).map((x) => x.name).join(" › ") });
    const words = terms(filter);
    return all
      .filter((d) => canDrop(tree, moving, d.id))
      .filter((d) => d.id === null || words.every((p) => fold(d.label).includes(p)))
      .sort((a, b) => (a.id === null ? -1 : b.id === null ? 1 : a.label.localeCompare(b.label)));
  }, [tree, moving, filter, ns, t]);
  const move = (target: string | null) => {
    if (moving) onMove(moving, target);
    setFilter("");
  };
  return (
    <Modal
      open={moving !== null}
      onOpenChange={(o) => {
        if (!o) {
          setFilter("");
          onClose();
        }
      }}
      title={t(`${ns}.moveToTitle`)}
      closeLabel={t("common.close")}
      width="26rem"
      testId="mover-para"
    >
      <input
        ref={filterInput}
        type="search"
        value={filter}
        onChange={(e) => setFilter(e.target.value)}
        onKeyDown={(e) => {
          if (e.key === "Enter" && targets.length > 0) {
            e.preventDefault();
            move(targets[filter.trim() && targets.length > 1 ? 1 : 0].id);
          }
        }}
        aria-label={t(`${ns}.moveFilter`)}
        placeholder={t(`${ns}.moveFilter`)}
        className="mt-3 h-8 w-full rounded-md border border-border bg-background px-2 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring"
      />
      <VirtualList
        role="list"
        className="mt-2 max-h-80"
        style={{ height: Math.min(320, targets.length * ROW_HEIGHT) }}
        count={targets.length}
        rowHeight={ROW_HEIGHT}
        renderRow={(i) => {
          const d = targets[i];
          const Icon = d.id === null ? CornerLeftUp : Folder;
          return (
            <div role="listitem" key={d.id ?? ""} style={{ height: ROW_HEIGHT }}>
              <button
                type="button"
                data-testid="destino"
                data-id={d.id ?? ""}
                onClick={() => move(d.id)}
                className="flex h-full w-full items-center gap-2 rounded-md px-2 text-left text-sm hover:bg-accent focus-visible:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
              >
                <Icon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
                <span className="truncate">{d.label}</span>
              </button>
            </div>
          );
        }}
      />
    </Modal>
  );
}
