import { CalendarDays, ListTree, PanelLeftClose, Search } from "lucide-react";
import { useRef, type PointerEvent as ReactPointerEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { isMac } from "../lib/platform";
import { MeetingsTree } from "../meetings/tree/MeetingsTree";
import { BoardsColumn } from "../boards/BoardsColumn";
import { ChatColumn } from "../chat/ChatColumn";
import { NotesColumn } from "../notebook/NotesColumn";
import type { RailModule } from "./modules";
import { useRouter } from "./router";
import {
  clampSidebarWidth,
  SIDEBAR_DEFAULT_WIDTH,
  SIDEBAR_MAX_WIDTH,
  SIDEBAR_MIN_WIDTH,
  storeSidebarWidth,
} from "./layoutPrefs";
import { isPluginModule } from "./routes";
import { IconButton } from "../ui/IconButton";

function SidebarEntry({ active, onClick, icon, children }: {
  active: boolean;
  onClick: () => void;
  icon: ReactNode;
  children: ReactNode;
}) {
  return (
    <button
      type="button"
      aria-current={active ? "page" : undefined}
      onClick={onClick}
      className={`flex w-full items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm transition-colors ${
        active ? "bg-accent font-medium text-foreground" : "text-muted-foreground hover:bg-accent/60 hover:text-foreground"
      }`}
    >
      {icon}
      <span className="truncate">{children}</span>
    </button>
  );
}

function MeetingsArea() {
  const { t } = useTranslation();
  const { route, go } = useRouter();
  const homeActive = route.kind === "nav" && route.navId === "meetings" && !route.scope;
  const typesActive = route.kind === "meetingTypes" || route.kind === "meetingType";
  return (
    <div className="flex h-full min-h-0 flex-col gap-0.5">
      <SidebarEntry
        active={homeActive}
        onClick={() => go({ kind: "nav", navId: "meetings" })}
        icon={<CalendarDays className="h-4 w-4" aria-hidden />}
      >
        {t("nav.meetings")}
      </SidebarEntry>
      <SidebarEntry
        active={typesActive}
        onClick={() => go({ kind: "meetingTypes" })}
        icon={<ListTree className="h-4 w-4" aria-hidden />}
      >
        {t("nav.meetingTypes")}
      </SidebarEntry>
      <MeetingsTree />
    </div>
  );
}

/** The search palette's entry, at the head of the sidebar, named by what it searches (the
 * column below filters the module's own items). */
function SearchEntry({ onSearch }: { onSearch: () => void }) {
  const { t } = useTranslation();
  const keys = isMac() ? "⌘K" : "Ctrl K";
  return (
    <button
      type="button"
      onClick={onSearch}
      className="flex w-full items-center gap-2 whitespace-nowrap rounded-md border border-border px-2 py-1.5 text-left text-sm text-muted-foreground transition-colors hover:bg-accent hover:text-foreground"
    >
      <Search className="h-4 w-4 shrink-0" aria-hidden />
      <span className="flex-1 truncate">{t("search.entry")}</span>
      <kbd className="rounded bg-muted px-1 font-sans text-[10px]">{keys}</kbd>
    </button>
  );
}

/**
 * One navigation area per module that has one in this build; all stay mounted so each keeps
 * its state, only the active one shows.
 */
function ModuleAreas({ activeModule }: { activeModule: string }) {
  const areas: Array<[string, ReactNode]> = [
    ["chat", <ChatColumn key="chat" />],
    ["meetings", <MeetingsArea key="meetings" />],
    ["notes", <NotesColumn key="notes" />],
    ["boards", <BoardsColumn key="boards" />],
  ];
  return (
    <>
      {areas.map(([id, content]) => (
        <div key={id} data-area={id} hidden={id !== activeModule} className={`${id === activeModule ? "flex" : "hidden"} min-h-0 flex-1 flex-col px-2 pb-2`}>
          {content}
        </div>
      ))}
    </>
  );
}

export function Sidebar({
  width,
  onWidth,
  onClose,
  onSearch,
  modules,
}: {
  width: number;
  onWidth: (width: number) => void;
  onClose: () => void;
  onSearch: () => void;
  modules: RailModule[];
}) {
  const { t } = useTranslation();
  const { activeModule } = useRouter();
  const drag = useRef<{ startX: number; startWidth: number; width: number } | null>(null);
  if (isPluginModule(activeModule)) return null;

  const active = modules.find((m) => m.id === activeModule);
  const label = active?.labelKey ? t(active.labelKey) : (active?.label ?? "");

  const onPointerDown = (e: ReactPointerEvent<HTMLDivElement>) => {
    drag.current = { startX: e.clientX, startWidth: width, width };
    e.currentTarget.setPointerCapture?.(e.pointerId);
    e.preventDefault();
  };
  const onPointerMove = (e: ReactPointerEvent<HTMLDivElement>) => {
    if (!drag.current) return;
    const next = clampSidebarWidth(drag.current.startWidth + e.clientX - drag.current.startX);
    drag.current.width = next;
    onWidth(next);
  };
  const endDrag = () => {
    if (!drag.current) return;
    storeSidebarWidth(drag.current.width);
    drag.current = null;
  };

  return (
    <aside
      data-testid="barra-lateral"
      className="relative flex h-full shrink-0 flex-col border-r border-border bg-card/40"
      style={{ width }}
    >
      <div className="drag-region flex h-11 shrink-0 items-center justify-between gap-2 pl-4 pr-2">
        <span className="truncate font-display text-sm">{label}</span>
        <IconButton
          label={`${t("shell.collapseSidebar")} (Ctrl+B)`}
          icon={PanelLeftClose}
          className="no-drag"
          onClick={onClose}
        />
      </div>
      <div className="shrink-0 px-2 pb-2">
        <SearchEntry onSearch={onSearch} />
      </div>
      <ModuleAreas activeModule={activeModule} />
      <div
        role="separator"
        tabIndex={0}
        aria-orientation="vertical"
        aria-label={t("shell.resizeSidebar")}
        aria-valuemin={SIDEBAR_MIN_WIDTH}
        aria-valuemax={SIDEBAR_MAX_WIDTH}
        aria-valuenow={width}
        title={t("shell.resizeSidebar")}
        className="absolute -right-1 top-0 z-10 h-full w-2 cursor-col-resize hover:bg-primary/20 focus-visible:bg-primary/20"
        onKeyDown={(e) => {
          const step = e.key === "ArrowLeft" ? -16 : e.key === "ArrowRight" ? 16 : 0;
          if (step === 0) return;
          e.preventDefault();
          const next = clampSidebarWidth(width + step);
          onWidth(next);
          storeSidebarWidth(next);
        }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={endDrag}
        onPointerCancel={endDrag}
        onDoubleClick={() => {
          onWidth(SIDEBAR_DEFAULT_WIDTH);
          storeSidebarWidth(SIDEBAR_DEFAULT_WIDTH);
        }}
      />
    </aside>
  );
}
