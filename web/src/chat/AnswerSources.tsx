// The sources an answer cites, as numbered chips in the order the answer first cites them; a
// chip opens the note or the meeting it came from.
import { CalendarClock, FileText, PenLine } from "lucide-react";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import type { ChatSource } from "../generated/commands";
import { useRouter } from "../shell/router";
import { opensNote, citedSources, recordingTime } from "./sources";

function sourceIcon(kind: string) {
  if (kind.startsWith("lousa_")) return PenLine;
  if (kind === "notebook") return FileText;
  return CalendarClock;
}

export function AnswerSources({ text, sources }: { text: string; sources: readonly ChatSource[] }) {
  const { t, i18n } = useTranslation();
  const { go } = useRouter();
  const cited = useMemo(() => citedSources(text, sources), [text, sources]);
  const data = useMemo(() => new Intl.DateTimeFormat(i18n.language, { day: "2-digit", month: "short", year: "numeric" }), [i18n.language]);
  if (cited.length === 0) return null;
  return (
    <ul className="mt-2 flex flex-wrap gap-1.5" aria-label={t("chat.sources")} data-testid="fontes-da-resposta">
      {cited.map((f) => {
        const Icon = sourceIcon(f.kind);
        const isNote = opensNote(f.kind);
        const label = f.kind === "transcript" ? t("chat.source.transcript", { time: recordingTime(f.offsetMs) }) : t(`chat.source.${f.kind}`);
        const title = f.title || t(isNote ? "notes.untitled" : "meetings.untitled");
        const openLabel = isNote ? t("chat.openNote") : t("chat.openMeeting");
        return (
          <li key={f.n}>
            <button
              type="button"
              data-testid="fonte-citada"
              data-n={f.n}
              title={openLabel}
              onClick={() => go(isNote ? { kind: "note", noteId: f.refId } : { kind: "meeting", meetingId: f.refId })}
              className="flex max-w-[22rem] items-center gap-2 rounded-lg border border-border bg-card px-2 py-1 text-left hover:bg-accent"
            >
              <span className="flex h-4 min-w-4 items-center justify-center rounded bg-muted px-1 text-[10px] font-semibold tabular-nums">{f.n}</span>
              <Icon className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
              <span className="min-w-0">
                <span className="block truncate text-xs font-medium">{title}</span>
                <span className="block truncate text-[11px] text-muted-foreground" data-testid="linha-da-fonte">
                  {isNote ? label : `${data.format(new Date(f.atMs))} · ${label}`}
                </span>
              </span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}
