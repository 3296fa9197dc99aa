// The block of meeting notes under a column's tree: private, then shared, each a group that
// opens and closes, with its count. Its texts are always the notes module's.
import { ChevronRight, Lock, Users, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import { SectionLabel } from "./SectionLabel";

export interface MeetingItem {
  id: string;
  title: string;
  atMs: number;
  icon: LucideIcon;
}

export type MeetingGroup = "privada" | "compartilhada";
export const MEETING_GROUPS: readonly MeetingGroup[] = ["privada", "compartilhada"];
const GROUP_ICON: Record<MeetingGroup, LucideIcon> = { "privada": Lock, "compartilhada": Users };

/** The set with `x` added, or taken out when it was there (a group opening or closing). */
export function toggleInSet<T>(s: ReadonlySet<T>, x: T): Set<T> {
  const n = new Set(s);
  if (n.has(x)) n.delete(x);
  else n.add(x);
  return n;
}

/** A date as two-digit day, month and year in the interface language. */
export function shortDate(ms: number, language: string): string {
  return new Intl.DateTimeFormat(language, { day: "2-digit", month: "2-digit", year: "2-digit" }).format(new Date(ms));
}

export function MeetingNotes({
  items,
  openItem,
  onOpen,
  expanded,
  onToggle,
}: {
  items: Record<MeetingGroup, readonly MeetingItem[]>;
  openItem: string | null;
  onOpen: (id: string) => void;
  expanded: ReadonlySet<string>;
  onToggle: (group: MeetingGroup) => void;
}) {
  const { t, i18n } = useTranslation();
  const total = items["privada"].length + items["compartilhada"].length;
  if (total === 0) return null;
  return (
    <div data-testid="notas-das-reunioes" className="mt-2">
      <SectionLabel title={t("notes.fromMeetings")} count={total} />
      {MEETING_GROUPS.filter((g) => items[g].length > 0).map((g) => {
        const isOpen = expanded.has(g);
        const Icon = GROUP_ICON[g];
        return (
          <div key={g} data-group={g}>
            <button
              type="button"
              aria-expanded={isOpen}
              data-testid="grupo-de-reuniao"
              onClick={() => onToggle(g)}
              className="flex h-7 w-full items-center gap-1 rounded-md pr-1 text-left text-sm hover:bg-accent/60"
            >
              <ChevronRight className={`h-3.5 w-3.5 shrink-0 text-muted-foreground transition-transform ${isOpen ? "rotate-90" : ""}`} aria-hidden />
              <Icon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
              <span className="min-w-0 flex-1 truncate">{t(`notes.meetingGroupsShort.${g}`)}</span>
              <span className="shrink-0 px-1 text-xs tabular-nums text-muted-foreground">{items[g].length}</span>
            </button>
            {isOpen &&
              items[g].map((item) => {
                const ItemIcon = item.icon;
                const current = item.id === openItem;
                return (
                  <button
                    key={item.id}
                    type="button"
                    data-testid="nota-de-reuniao"
                    data-id={item.id}
                    aria-current={current ? "page" : undefined}
                    onClick={() => onOpen(item.id)}
                    className={`flex h-7 w-full items-center gap-1.5 rounded-md pl-5 pr-1 text-left text-sm ${
                      current ? "bg-accent font-medium" : "hover:bg-accent/60"
                    }`}
                  >
                    <ItemIcon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
                    <span className="min-w-0 flex-1 truncate">{item.title}</span>
                    <span className="shrink-0 text-xs tabular-nums text-muted-foreground">{shortDate(item.atMs, i18n.language)}</span>
                  </button>
                );
              })}
          </div>
        );
      })}
    </div>
  );
}
