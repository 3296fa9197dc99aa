// The pieces the group dialog and the group page share: the members panels (the project's
// people, or a search of the whole organisation for general groups) and the context editor
// of general groups.
import { Check, Circle, Loader2, RefreshCw } from "lucide-react";
import { useEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { addGroupMembers, membersOf, removeGroupMember, updateGroup, type Person } from "../../generated/commands";
import { errorCode } from "../../i18n/errors";
import {
  avatarColor,
  avatarInk,
  disabledReason,
  initials,
  projectPanelRows,
  searchPanelRows,
  type MemberRow,
} from "./people";
import { IconButton } from "../../ui/IconButton";
import { DIRECTORY_MIN_CHARS, useDirectoryPeople } from "../../ui/PeoplePicker";
import type { GroupEntry } from "../records";

export const SEARCH_DELAY_MS = 250;
export const CONTEXT_SAVED_MS = 2000;

export function PersonAvatar({ name, image, dim = false, size = 28 }: { name: string; image: string | null; dim?: boolean; size?: number }) {
  const style = { width: size, height: size };
  if (image)
    return <img src={image} alt="" aria-hidden className={`shrink-0 rounded-full object-cover ${dim ? "grayscale" : ""}`} style={style} />;
  return (
    <span
      aria-hidden
      className="inline-flex shrink-0 items-center justify-center rounded-full text-[11px] font-semibold"
      style={{
        ...style,
        background: dim ? "var(--muted)" : avatarColor(name),
        color: dim ? "var(--muted-foreground)" : avatarInk(name),
      }}
    >
      {initials(name)}
    </span>
  );
}

function failureOf(e: unknown): string {
  return errorCode(e) ?? "unknown";
}

/** Adds or removes the member of a clicked row; the answer's list replaces the group's. */
function useMemberChange(group: GroupEntry, onMembers: (members: string[]) => void, onError: (code: string | null) => void) {
  const [busy, setBusy] = useState(false);
  const toggle = async (row: MemberRow) => {
    if (!row.email || busy) return;
    setBusy(true);
    try {
      const answer = row.member
        ? await removeGroupMember({ id: group.id, email: row.email })
        : await addGroupMembers({ id: group.id, emails: [row.email] });
      const { members } = membersOf(answer);
      if (Array.isArray(members)) onMembers(members);
      onError(null);
    } catch (e) {
      onError(failureOf(e));
    } finally {
      setBusy(false);
    }
  };
  return { busy, toggle };
}

function MemberList({
  rows,
  members,
  general,
  busy,
  onToggle,
}: {
  rows: MemberRow[];
  members: readonly string[];
  general: boolean;
  busy: boolean;
  onToggle: (row: MemberRow) => void;
}) {
  const { t } = useTranslation();
  return (
    <ul className="flex flex-col gap-0.5" data-testid="membros">
      {rows.map((row) => {
        const why = disabledReason(row, members, general);
        return (
          <li key={row.key}>
            <button
              type="button"
              data-member={row.member ? "true" : "false"}
              aria-pressed={row.member}
              disabled={busy || why !== null}
              title={why ? t(why) : undefined}
              onClick={() => onToggle(row)}
              className="flex w-full items-center gap-2 rounded-md px-2 py-1 text-left hover:bg-accent disabled:hover:bg-transparent"
            >
              <PersonAvatar name={row.name} image={row.image} dim={!row.member} />
              <span className="min-w-0 flex-1">
                <span className="block truncate text-sm">
                  {row.name}
                  {row.client && <span className="text-muted-foreground"> {t("groups.fromClient")}</span>}
                  {!row.email && <span className="text-muted-foreground"> {t("groups.noEmail")}</span>}
                </span>
                {(row.hint || (row.email && row.email !== row.name)) && (
                  <span className="block truncate text-xs text-muted-foreground">{row.hint ?? row.email}</span>
                )}
              </span>
              {row.member ? (
                <Check className="h-4 w-4 shrink-0 text-primary" aria-hidden />
              ) : (
                <Circle className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
              )}
            </button>
          </li>
        );
      })}
    </ul>
  );
}

/** The project's people with a check for each member of the group. */
export function ProjectPeoplePanel({
  group,
  people,
  onMembers,
  onError,
  refresh,
}: {
  group: GroupEntry;
  people: readonly Person[];
  onMembers: (members: string[]) => void;
  onError: (code: string | null) => void;
  /** The refresh-team button, when offered. */
  refresh?: { busy: boolean; run: () => void };
}) {
  const { t } = useTranslation();
  const { busy, toggle } = useMemberChange(group, onMembers, onError);
  const rows = projectPanelRows(people, group.members);
  const withoutEmail = rows.filter((r) => !r.email).length;
  return (
    <section aria-label={t("groups.members")} className="flex flex-col gap-2">
      <div className="flex items-center justify-between gap-2">
        <h3 className="text-sm">{t("groups.members")}</h3>
        {refresh && (
          <IconButton label={t("groups.refreshTeam")} icon={RefreshCw} spinning={refresh.busy} onClick={refresh.run} />
        )}
      </div>
      <MemberList rows={rows} members={group.members} general={false} busy={busy} onToggle={(r) => void toggle(r)} />
      <p className="text-xs text-muted-foreground">
        {rows.length === 0
          ? t("groups.noPeople")
          : withoutEmail > 0
            ? t("groups.someWithoutEmail", { count: withoutEmail })
            : t("groups.teamFromIam")}
      </p>
    </section>
  );
}

/** A search of the organisation above the general group's members. */
export function PeopleSearchPanel({
  group,
  known,
  onMembers,
  onError,
}: {
  group: GroupEntry;
  known: ReadonlyMap<string, Person>;
  onMembers: (members: string[]) => void;
  onError: (code: string | null) => void;
}) {
  const { t } = useTranslation();
  const { busy, toggle } = useMemberChange(group, onMembers, onError);
  const [text, setText] = useState("");
  const { results, searching, searched } = useDirectoryPeople(text, SEARCH_DELAY_MS);
  const query = text.trim();

  const rows = searchPanelRows(group.members, known, results);
  const noOne = searched && query.length >= DIRECTORY_MIN_CHARS && results.length === 0;
  return (
    <section aria-label={t("groups.general.members")} className="flex flex-col gap-2">
      <h3 className="text-sm">{t("groups.general.members")}</h3>
      <div className="relative">
        <input
          value={text}
          onChange={(e) => setText(e.target.value)}
          placeholder={t("groups.general.search")}
          aria-label={t("groups.general.search")}
          className="w-full rounded-md border border-field bg-background px-2 py-1 pr-7 text-sm"
        />
        {searching && (
          <Loader2
            className="absolute right-2 top-1.5 h-4 w-4 animate-spin text-muted-foreground motion-reduce:animate-none"
            aria-label={t("groups.general.searching")}
          />
        )}
      </div>
      <MemberList rows={rows} members={group.members} general busy={busy} onToggle={(r) => void toggle(r)} />
      <p className="text-xs text-muted-foreground">{noOne ? t("groups.general.noOne") : t("groups.general.searchHint")}</p>
    </section>
  );
}

/** The context of a general group, saved when the field is left. */
export function ContextEditor({
  group,
  onGroup,
  onError,
}: {
  group: GroupEntry;
  onGroup: (next: GroupEntry) => void;
  onError: (code: string | null) => void;
}) {
  const { t } = useTranslation();
  const [text, setText] = useState(group.context ?? "");
  const [saved, setSaved] = useState(false);
  const timer = useRef<number | undefined>(undefined);
  useEffect(() => setText(group.context ?? ""), [group.id]);
  useEffect(() => () => window.clearTimeout(timer.current), []);

  const leave = async () => {
    const before = group;
    const next = text.trim();
    if (next === (before.context ?? "")) return;
    const value = next === "" ? null : next;
    onGroup({ ...before, context: value });
    try {
      await updateGroup({ id: before.id, input: { context: value } });
      onError(null);
      setSaved(true);
      window.clearTimeout(timer.current);
      timer.current = window.setTimeout(() => setSaved(false), CONTEXT_SAVED_MS);
    } catch (e) {
      setText(before.context ?? "");
      onGroup(before);
      onError(failureOf(e));
    }
  };

  return (
    <section className="flex flex-col gap-1">
      <label className="text-sm font-medium" htmlFor={`contexto-${group.id}`}>
        {t("groups.general.context")}
      </label>
      <textarea
        id={`contexto-${group.id}`}
        rows={4}
        value={text}
        onChange={(e) => setText(e.target.value)}
        onBlur={() => void leave()}
        placeholder={t("groups.general.contextPlaceholder")}
        className="w-full resize-y rounded-md border border-field bg-background px-2 py-1 text-sm"
      />
      <p className="text-xs text-muted-foreground">
        {saved ? <span role="status">{t("groups.general.contextSaved")}</span> : t("groups.general.contextHint")}
      </p>
    </section>
  );
}


