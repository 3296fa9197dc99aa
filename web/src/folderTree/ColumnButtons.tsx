// The column's two buttons: a new item (a menu of kinds when the module has several) and a new
// folder. The new button shows its text only when the column is at least 19 rem wide.
import { FolderPlus, Plus } from "lucide-react";
import { useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { HoverCard } from "../ui/HoverCard";
import { MenuContent, MenuItem, MenuRoot, MenuTrigger } from "../ui/Menu";
import type { ItemKind } from "./FolderTree";

/** The width from which the new button shows its text. */
export const TEXT_FROM_REM = 19;

function useColumnWidth(element: React.RefObject<HTMLElement | null>): number {
  const [width, setWidth] = useState(0);
  useLayoutEffect(() => {
    const column = element.current?.closest("[data-testid=coluna-lateral]") ?? element.current?.parentElement;
    if (!column) return;
    const measure = () => setWidth(column.getBoundingClientRect().width);
    measure();
    const observer = new ResizeObserver(measure);
    observer.observe(column);
    return () => observer.disconnect();
  }, [element]);
  return width;
}

export function ColumnButtons({
  ns,
  kinds,
  onNew,
  onNewFolder,
}: {
  ns: string;
  kinds?: readonly ItemKind[];
  onNew: (tipo?: string) => void;
  onNewFolder: () => void;
}) {
  const { t } = useTranslation();
  const anchor = useRef<HTMLSpanElement>(null);
  const width = useColumnWidth(anchor);
  const rem = parseFloat(getComputedStyle(document.documentElement).fontSize) || 16;
  const withText = width >= TEXT_FROM_REM * rem;
  const newButton = (
    <button
      type="button"
      data-testid="coluna-novo"
      aria-label={t(`${ns}.new`)}
      onClick={kinds && kinds.length > 0 ? undefined : () => onNew()}
      className="flex h-8 items-center gap-1 rounded-md bg-primary px-2 text-sm font-medium text-primary-foreground hover:bg-primary/90 focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
    >
      <Plus className="h-4 w-4" aria-hidden />
      {withText && <span data-testid="texto-do-novo">{t(`${ns}.new`)}</span>}
    </button>
  );
  return (
    <span ref={anchor} className="flex items-center gap-1">
      {kinds && kinds.length > 0 ? (
        <MenuRoot>
          <HoverCard title={t(`${ns}.new`)} description={t(`${ns}.newHint`)}>
            <MenuTrigger asChild>{newButton}</MenuTrigger>
          </HoverCard>
          <MenuContent align="end">
            {kinds.map((k) => (
              <MenuItem key={k.id} icon={<k.icon className="h-4 w-4" aria-hidden />} onSelect={() => onNew(k.id)}>
                {k.label}
              </MenuItem>
            ))}
          </MenuContent>
        </MenuRoot>
      ) : (
        <HoverCard title={t(`${ns}.new`)} description={t(`${ns}.newHint`)}>
          {newButton}
        </HoverCard>
      )}
      <HoverCard title={t(`${ns}.newFolder`)} description={t(`${ns}.newFolderHint`)}>
        <button
          type="button"
          data-testid="coluna-nova-pasta"
          aria-label={t(`${ns}.newFolder`)}
          onClick={onNewFolder}
          className="flex h-8 w-8 items-center justify-center rounded-md border border-border text-muted-foreground hover:bg-accent hover:text-foreground focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring"
        >
          <FolderPlus className="h-4 w-4" aria-hidden />
        </button>
      </HoverCard>
    </span>
  );
}
