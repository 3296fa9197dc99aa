// The search palette (Cmd/Ctrl+K): meetings found by the core's search, with the piece of text
// that matched, beside the shell's own places, the people, the projects and the meeting types.
// Choosing a person shows that person's card in place of the list.
import * as Dialog from "@radix-ui/react-dialog";
import {
  AudioLines,
  CalendarDays,
  FileText,
  FolderClosed,
  ListTree,
  Loader2,
  NotebookPen,
  Search,
  Users,
  type LucideIcon,
} from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent } from "react";
import { useDebouncedSearch } from "../lib/useDebouncedSearch";
import { useTranslation } from "react-i18next";
import { searchMeetings, type MeetingHit, type Person } from "../generated/commands";
import { LookSquare } from "../look/look";
import { Avatar } from "../meeting/Avatar";
import { PersonCard } from "../meetings/PersonCard";
import { useLocale } from "../meetings/format";
import { useMeetingTypes, useProjects } from "../meetings/hooks";
import {
  highlight,
  hitScore,
  MEETING_SEARCH_DELAY_MS,
  MEETING_SEARCH_LIMIT,
  MEETING_SEARCH_MIN,
  PER_KIND,
  personScore,
  rank,
  textScore,
  workspacePeople,
  type EntryKind,
} from "../meetings/palette";
import { useReturnFocus } from "../ui/returnFocus";
import { useRouter } from "./router";
import type { Route } from "./routes";

interface Entry {
  key: string;
  kind: EntryKind;
  score: number;
  label: string;
  hint: string;
  side: string;
  /** An icon, or the look of a meeting type. */
  icon?: LucideIcon;
  look?: { icon: string | null; color: string | null };
  /** Where choosing it goes, or the person whose card it opens. */
  route?: Route;
  person?: Person;
}

const FIELD_ICON: Record<MeetingHit["field"], LucideIcon> = {
  title: FileText,
  notes: NotebookPen,
  shared: Users,
  transcript: AudioLines,
};

/** The meetings the core finds for the text: two letters or more, a short pause after the last key. */
function useMeetingHits(query: string) {
  const search = (text: string) => searchMeetings({ query: text, limit: MEETING_SEARCH_LIMIT });
  return useDebouncedSearch(query, search, { minLength: MEETING_SEARCH_MIN, delayMs: MEETING_SEARCH_DELAY_MS });
}

function Marked({ text, query }: { text: string; query: string }) {
  return (
    <>
      {highlight(text, query).map((piece, i) =>
        piece.match ? (
          <mark key={i} className="rounded-sm bg-[color-mix(in_srgb,var(--primary)_22%,transparent)] text-inherit">
            {piece.text}
          </mark>
        ) : (
          <span key={i}>{piece.text}</span>
        ),
      )}
    </>
  );
}

function PaletteBody({ onClose }: { onClose: () => void }) {
  const { t } = useTranslation();
  const locale = useLocale();
  const { go } = useRouter();
  const [query, setQuery] = useState("");
  const [active, setActive] = useState(0);
  const [shown, setShown] = useState<Person | null>(null);
  const projects = useProjects();
  const types = useMeetingTypes();
  const { results: hits, searching, searched } = useMeetingHits(query);
  const listRef = useRef<HTMLUListElement>(null);
  const text = query.trim();

  const entries = useMemo(() => {
    const places: Array<{ key: string; label: string; icon: LucideIcon; route: Route }> = [
      { key: "a:home", label: t("search.action.home"), icon: CalendarDays, route: { kind: "nav", navId: "meetings" } },
      { key: "a:types", label: t("search.action.types"), icon: ListTree, route: { kind: "meetingTypes" } },
    ];
    const actions: Entry[] = places.map((a) => ({ ...a, kind: "action" as const, hint: "", side: "", score: text ? textScore(a.label, text) : 1 }));
    if (!text) return actions;
    const found: Entry[] = [...actions.filter((a) => a.score > 0)];
    found.push(
      ...(projects.data ?? [])
        .map((p) => {
          const label = p.client ? `${p.title} · ${p.client.name}` : p.title;
          return {
            key: `p:${p.id}`,
            kind: "project" as const,
            score: textScore(label, text),
            label: p.title,
            hint: p.client?.name ?? "",
            side: "",
            icon: FolderClosed,
            route: { kind: "nav", navId: "meetings", scope: p.id } as Route,
          };
        })
        .filter((e) => e.score > 0)
        .sort((a, b) => b.score - a.score)
        .slice(0, PER_KIND),
    );
    found.push(
      ...workspacePeople(projects.data ?? [])
        .map((person, i) => ({
          key: `h:${person.email?.toLowerCase() ?? person.name}:${i}`,
          kind: "person" as const,
          score: personScore(person, text),
          label: person.name || person.email || "",
          hint: person.jobTitle ?? (person.name ? (person.email ?? "") : ""),
          side: "",
          person,
        }))
        .filter((e) => e.score > 0)
        .sort((a, b) => b.score - a.score)
        .slice(0, PER_KIND),
    );
    found.push(
      ...(types.data ?? [])
        .filter((type) => type.active)
        .map((type) => ({
          key: `t:${type.id}`,
          kind: "type" as const,
          score: textScore(type.name, text),
          label: type.name,
          hint: "",
          side: "",
          look: { icon: type.icon, color: type.color },
          route: { kind: "meetingType", typeId: type.id } as Route,
        }))
        .filter((e) => e.score > 0)
        .sort((a, b) => b.score - a.score)
        .slice(0, PER_KIND),
    );
    found.push(
      ...hits.map((hit) => ({
        key: `m:${hit.id}`,
        kind: "meeting" as const,
        score: hitScore(hit.field),
        label: hit.title || t("meetings.untitled"),
        hint: hit.snippet,
        side: new Date(hit.startedAtMs).toLocaleDateString(locale, { day: "numeric", month: "short", year: "numeric" }),
        icon: FIELD_ICON[hit.field],
        route: { kind: "meeting", meetingId: hit.id } as Route,
      })),
    );
    return rank(found);
  }, [text, projects.data, types.data, hits, t, locale]);

  useEffect(() => setActive(0), [text, hits]);
  const current = Math.min(active, Math.max(0, entries.length - 1));
  useEffect(() => {
    listRef.current?.querySelector(`[data-entry-index="${current}"]`)?.scrollIntoView?.({ block: "nearest" });
  }, [current]);

  const run = (entry: Entry | undefined) => {
    if (entry?.person) setShown(entry.person);
    else if (entry?.route) {
      onClose();
      go(entry.route);
    }
  };

  const onKey = (e: KeyboardEvent<HTMLInputElement>) => {
    if (e.key === "ArrowDown") {
      e.preventDefault();
      setActive(entries.length === 0 ? 0 : (current + 1) % entries.length);
    } else if (e.key === "ArrowUp") {
      e.preventDefault();
      setActive(entries.length === 0 ? 0 : (current - 1 + entries.length) % entries.length);
    } else if (e.key === "Enter") {
      e.preventDefault();
      run(entries[current]);
    }
  };

  const status =
    text.length < MEETING_SEARCH_MIN
      ? t("search.hint")
      : !searched
        ? t("search.searching")
        : entries.length === 0
          ? t("search.empty", { query: text })
          : "";

  if (shown) return <PersonCard person={shown} onBack={() => setShown(null)} />;

  return (
    <>
      <div className="flex items-center gap-2 border-b border-border px-3">
        <Search className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
        <input
          autoFocus
          value={query}
          onChange={(e) => setQuery(e.target.value)}
          onKeyDown={onKey}
          role="combobox"
          aria-expanded
          aria-controls="paleta-resultados"
          aria-activedescendant={entries[current] ? `paleta-${current}` : undefined}
          aria-label={t("search.label")}
          placeholder={t("search.placeholder")}
          className="h-12 min-w-0 flex-1 bg-transparent text-base outline-none"
        />
        {searching && <Loader2 className="h-4 w-4 animate-spin text-muted-foreground motion-reduce:animate-none" aria-hidden />}
      </div>
      <ul
        ref={listRef}
        id="paleta-resultados"
        role="listbox"
        aria-label={t("search.results")}
        data-testid="paleta-resultados"
        className="max-h-[50vh] overflow-auto p-1"
      >
        {entries.map((entry, i) => {
          const Icon = entry.icon;
          return (
            <li
              key={entry.key}
              id={`paleta-${i}`}
              role="option"
              aria-selected={i === current}
              data-entry-index={i}
              data-kind={entry.kind}
              onMouseMove={() => i !== current && setActive(i)}
              onMouseDown={(e) => e.preventDefault()}
              onClick={() => run(entry)}
              className={`flex cursor-pointer items-start gap-3 rounded-md px-2 py-2 ${i === current ? "bg-accent" : ""}`}
            >
              <span className="mt-0.5 shrink-0 text-muted-foreground">
                {entry.person ? (
                  <Avatar name={entry.label} image={entry.person.image} size={16} />
                ) : Icon ? (
                  <Icon className="h-4 w-4" aria-hidden />
                ) : (
                  <LookSquare icon={entry.look?.icon} color={entry.look?.color} size="sm" />
                )}
              </span>
              <span className="min-w-0 flex-1">
                <span className="block truncate text-sm">
                  <Marked text={entry.label} query={text} />
                </span>
                {entry.hint && (
                  <span className="line-clamp-2 block text-xs text-muted-foreground">
                    <Marked text={entry.hint} query={text} />
                  </span>
                )}
              </span>
              <span className="shrink-0 text-right text-xs text-muted-foreground">
                <span className="block">{t(`search.kind.${entry.kind}`)}</span>
                {entry.side && <span className="block">{entry.side}</span>}
              </span>
            </li>
          );
        })}
      </ul>
      <div className="flex items-center justify-between gap-2 border-t border-border px-3 py-2 text-xs text-muted-foreground">
        <span aria-live="polite">{status}</span>
        <span className="shrink-0">{t("search.footer")}</span>
      </div>
    </>
  );
}

/** The palette's frame; its body mounts while it is open, so every opening starts afresh. */
export function SearchPalette({ open, onOpenChange }: { open: boolean; onOpenChange: (open: boolean) => void }) {
  const { t } = useTranslation();
  const returnFocus = useReturnFocus(open);
  return (
    <Dialog.Root open={open} onOpenChange={onOpenChange}>
      <Dialog.Portal>
        <Dialog.Overlay className="fixed inset-0 z-50 bg-black/40" />
        <Dialog.Content
          data-testid="paleta"
          onCloseAutoFocus={returnFocus}
          className="fixed left-1/2 top-[12%] z-50 flex w-[min(40rem,calc(100vw-2rem))] -translate-x-1/2 flex-col overflow-hidden rounded-lg border border-border bg-popover text-popover-foreground shadow-2xl"
        >
          <Dialog.Title className="sr-only">{t("search.label")}</Dialog.Title>
          <Dialog.Description className="sr-only">{t("search.hint")}</Dialog.Description>
          {open && <PaletteBody onClose={() => onOpenChange(false)} />}
        </Dialog.Content>
      </Dialog.Portal>
    </Dialog.Root>
  );
}
