// The sources an answer cites, as numbered chips in the order the answer first cites them; a
// chip opens the note or the meeting it came from.
import { CalendarClock, FileText, PenLine } from "lucide-react";
import { useMemo } from "react";
import { useTranslation } from "react-i18next";
import type { ChatSource } from "../generated/commands";
import { useRouter } from "../shell/router";
import { abreNota, fontesCitadas, momentoDaGravacao } from "./fontes";

function iconeDaFonte(kind: string) {
  if (kind.startsWith("lousa_")) return PenLine;
  if (kind === "notebook") return FileText;
  return CalendarClock;
}

export function FontesDaResposta({ texto, fontes }: { texto: string; fontes: readonly ChatSource[] }) {
  const { t, i18n } = useTranslation();
  const { go } = useRouter();
  const citadas = useMemo(() => fontesCitadas(texto, fontes), [texto, fontes]);
  const data = useMemo(() => new Intl.DateTimeFormat(i18n.language, { day: "2-digit", month: "short", year: "numeric" }), [i18n.language]);
  if (citadas.length === 0) return null;
  return (
    <ul className="mt-2 flex flex-wrap gap-1.5" aria-label={t("chat.sources")} data-testid="fontes-da-resposta">
      {citadas.map((f) => {
        const Icone = iconeDaFonte(f.kind);
        const nota = abreNota(f.kind);
        const rotulo = f.kind === "transcript" ? t("chat.source.transcript", { time: momentoDaGravacao(f.offsetMs) }) : t(`chat.source.${f.kind}`);
        const titulo = f.title || t(nota ? "notes.untitled" : "meetings.untitled");
        const abrir = nota ? t("chat.openNote") : t("chat.openMeeting");
        return (
          <li key={f.n}>
            <button
              type="button"
              data-testid="fonte-citada"
              data-n={f.n}
              title={abrir}
              onClick={() => go(nota ? { kind: "note", noteId: f.refId } : { kind: "meeting", meetingId: f.refId })}
              className="flex max-w-[22rem] items-center gap-2 rounded-lg border border-border bg-card px-2 py-1 text-left hover:bg-accent"
            >
              <span className="flex h-4 min-w-4 items-center justify-center rounded bg-muted px-1 text-[10px] font-semibold tabular-nums">{f.n}</span>
              <Icone className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
              <span className="min-w-0">
                <span className="block truncate text-xs font-medium">{titulo}</span>
                <span className="block truncate text-[11px] text-muted-foreground" data-testid="linha-da-fonte">
                  {nota ? rotulo : `${data.format(new Date(f.atMs))} · ${rotulo}`}
                </span>
              </span>
            </button>
          </li>
        );
      })}
    </ul>
  );
}
