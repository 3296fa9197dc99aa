// The block of meeting notes under a column's tree: private, then shared, each a group that
// opens and closes, with its count. Its texts are always the notes module's.
import { ChevronRight, Lock, Users, type LucideIcon } from "lucide-react";
import { useTranslation } from "react-i18next";
import { RotuloDeSecao } from "./RotuloDeSecao";

export interface ItemDeReuniao {
  id: string;
  titulo: string;
  quandoMs: number;
  icone: LucideIcon;
}

export type GrupoDeReuniao = "privada" | "compartilhada";
export const GRUPOS: readonly GrupoDeReuniao[] = ["privada", "compartilhada"];
const ICONE_DO_GRUPO: Record<GrupoDeReuniao, LucideIcon> = { privada: Lock, compartilhada: Users };

/** The set with `x` added, or taken out when it was there (a group opening or closing). */
export function alternarNoConjunto<T>(s: ReadonlySet<T>, x: T): Set<T> {
  const n = new Set(s);
  if (n.has(x)) n.delete(x);
  else n.add(x);
  return n;
}

/** A date as two-digit day, month and year in the interface language. */
export function dataCurta(ms: number, lingua: string): string {
  return new Intl.DateTimeFormat(lingua, { day: "2-digit", month: "2-digit", year: "2-digit" }).format(new Date(ms));
}

export function NotasDasReunioes({
  itens,
  itemAberto,
  onAbrir,
  abertos,
  onAlternar,
}: {
  itens: Record<GrupoDeReuniao, readonly ItemDeReuniao[]>;
  itemAberto: string | null;
  onAbrir: (id: string) => void;
  abertos: ReadonlySet<string>;
  onAlternar: (grupo: GrupoDeReuniao) => void;
}) {
  const { t, i18n } = useTranslation();
  const total = itens.privada.length + itens.compartilhada.length;
  if (total === 0) return null;
  return (
    <div data-testid="notas-das-reunioes" className="mt-2">
      <RotuloDeSecao titulo={t("notes.fromMeetings")} contagem={total} />
      {GRUPOS.filter((g) => itens[g].length > 0).map((g) => {
        const aberto = abertos.has(g);
        const Icone = ICONE_DO_GRUPO[g];
        return (
          <div key={g} data-grupo={g}>
            <button
              type="button"
              aria-expanded={aberto}
              data-testid="grupo-de-reuniao"
              onClick={() => onAlternar(g)}
              className="flex h-7 w-full items-center gap-1 rounded-md pr-1 text-left text-sm hover:bg-accent/60"
            >
              <ChevronRight className={`h-3.5 w-3.5 shrink-0 text-muted-foreground transition-transform ${aberto ? "rotate-90" : ""}`} aria-hidden />
              <Icone className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
              <span className="min-w-0 flex-1 truncate">{t(`notes.meetingGroupsShort.${g}`)}</span>
              <span className="shrink-0 px-1 text-xs tabular-nums text-muted-foreground">{itens[g].length}</span>
            </button>
            {aberto &&
              itens[g].map((item) => {
                const IconeDoItem = item.icone;
                const atual = item.id === itemAberto;
                return (
                  <button
                    key={item.id}
                    type="button"
                    data-testid="nota-de-reuniao"
                    data-id={item.id}
                    aria-current={atual ? "page" : undefined}
                    onClick={() => onAbrir(item.id)}
                    className={`flex h-7 w-full items-center gap-1.5 rounded-md pl-5 pr-1 text-left text-sm ${
                      atual ? "bg-accent font-medium" : "hover:bg-accent/60"
                    }`}
                  >
                    <IconeDoItem className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
                    <span className="min-w-0 flex-1 truncate">{item.titulo}</span>
                    <span className="shrink-0 text-xs tabular-nums text-muted-foreground">{dataCurta(item.quandoMs, i18n.language)}</span>
                  </button>
                );
              })}
          </div>
        );
      })}
    </div>
  );
}
