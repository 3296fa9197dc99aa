// The classification suggestion on the meeting page: what a suggestion would fill, the
// strip's text, and the meetings whose suggestion the user refused.
import type { TFunction } from "i18next";
import type { MeetingSuggestion, SuggestionReason } from "../generated/commands";
import { readStored, writeStored } from "../lib/storage";

export interface Classification {
  projectId: string | null;
  groupId: string | null;
  meetingTypeId: string | null;
}

export interface Fill {
  project: boolean;
  group: boolean;
  type: boolean;
}

/** What the suggestion would fill, given what the meeting already has. */
export function fillOf(meeting: Classification, s: MeetingSuggestion): Fill {
  const project = meeting.projectId === null && meeting.groupId === null && s.projectId !== null;
  const groupProject = meeting.projectId ?? (project ? s.projectId : null);
  const group = meeting.groupId === null && s.groupId !== null && s.projectId === groupProject;
  const type = meeting.meetingTypeId === null && s.meetingTypeId !== null;
  return { project, group, type };
}

export const fillsSomething = (f: Fill) => f.project || f.group || f.type;

/** Today's local date as "yyyy-mm-dd". */
export function today(now: Date = new Date()): string {
  const two = (n: number) => String(n).padStart(2, "0");
  return `${now.getFullYear()}-${two(now.getMonth() + 1)}-${two(now.getDate())}`;
}

/** What the strip says would be filled. */
export function fillText(t: TFunction, s: MeetingSuggestion, fill: Fill): string {
  const project = fill.project ? [s.cliente, s.projeto].filter(Boolean).join(" · ") : "";
  const group = fill.group ? (s.grupo ?? "") : "";
  const where = [project, group].filter((p) => p !== "").join(" › ");
  const type = fill.type && s.tipo !== null ? t("meetings.suggestion.type", { name: s.tipo }) : "";
  return [where, type].filter((p) => p !== "").join(" · ");
}

/** One reason as a sentence. */
export function reasonText(t: TFunction, motivo: SuggestionReason, language: string): string {
  switch (motivo.kind) {
    case "historico": {
      const date = new Intl.DateTimeFormat(language, { day: "2-digit", month: "2-digit" }).format(new Date(motivo.quando));
      return t("meetings.suggestion.why.history", { title: motivo.titulo, date });
    }
    case "convidados":
      return motivo.cliente > 0
        ? t("meetings.suggestion.why.client", { count: motivo.cliente })
        : t("meetings.suggestion.why.velmora", { count: motivo.velmora });
    case "dominio":
      return t("meetings.suggestion.why.domain", { domain: motivo.dominio });
    case "titulo":
      return t("meetings.suggestion.why.title", { term: motivo.termo });
  }
}

export const DISMISSED_KEY = "zel.sugestao.dispensadas";
const MAX_DISMISSED = 300;

/** Meetings whose suggestion was refused, most recent first; anything unreadable is none. */
export function readDismissed(): string[] {
  try {
    const value: unknown = JSON.parse(readStored(DISMISSED_KEY) ?? "[]");
    return Array.isArray(value) ? value.filter((id): id is string => typeof id === "string") : [];
  } catch {
    return [];
  }
}

export function dismiss(meetingId: string): void {
  const next = [meetingId, ...readDismissed().filter((id) => id !== meetingId)].slice(0, MAX_DISMISSED);
  writeStored(DISMISSED_KEY, JSON.stringify(next));
}
