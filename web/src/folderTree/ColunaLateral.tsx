// A module's side column: a search box whose results mix title matches (at once) with the
// module's full-text hits (200 ms after the last key), the module's buttons, and the tree below
// while the box is empty (kept mounted while results show).
import { Search, X, type LucideIcon } from "lucide-react";
import { useCallback, useMemo, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { useDebouncedSearch } from "../lib/useDebouncedSearch";
import { VirtualList } from "../ui/VirtualList";
import {
  candidatosDaArvore,
  dobrar,
  partesDoTrecho,
  resultadosDaBusca,
  type Acerto,
  type Arvore,
  type Candidato,
  type ItemDaArvore,
  type Resultado,
} from "./model";

/** When the full-text search runs after the last key. */
export const BUSCA_APOS_MS = 200;
const ALTURA_DO_RESULTADO = 76;

export function Trecho({ trecho }: { trecho: string }) {
  return (
    <span className="line-clamp-2 text-xs text-muted-foreground" data-testid="trecho">
      {partesDoTrecho(trecho).map((p, i) =>
        p.marcado ? (
          <mark key={i} className="rounded-sm bg-yellow-200 px-0.5 text-foreground dark:bg-yellow-500/40">
            {p.texto}
          </mark>
        ) : (
          <span key={i}>{p.texto}</span>
        ),
      )}
    </span>
  );
}

export function ColunaLateral<I extends ItemDaArvore>({
  ns,
  arvore,
  buscar,
  itemAberto,
  onAbrir,
  icone,
  iconeDe,
  extras,
  acoes,
  maisResultados,
  children,
}: {
  ns: string;
  arvore: Arvore<I> | null;
  buscar: (consulta: string) => Promise<Acerto[]>;
  itemAberto: string | null;
  onAbrir: (id: string) => void;
  icone: LucideIcon;
  iconeDe?: (item: I) => LucideIcon;
  extras?: readonly Candidato<LucideIcon>[];
  acoes?: ReactNode;
  /** A second block of results under the title matches (null when it has none). */
  maisResultados?: (consulta: string) => ReactNode | null;
  children?: ReactNode;
}) {
  const { t } = useTranslation();
  const [texto, setTexto] = useState("");
  const consulta = texto.trim();
  const buscarComAviso = useCallback(
    (q: string) =>
      buscar(q).catch((erro: unknown) => {
        console.warn("[busca da coluna] falhou:", erro);
        return [] as Acerto[];
      }),
    [buscar],
  );
  const { results: acertos } = useDebouncedSearch(consulta, buscarComAviso, { minLength: 1, delayMs: BUSCA_APOS_MS });
  const semTitulo = t(`${ns}.untitled`);
  const candidatos = useMemo(
    () => (arvore ? candidatosDaArvore(arvore, semTitulo, (i) => iconeDe?.(i) ?? icone, extras ?? []) : new Map<string, Candidato<LucideIcon>>()),
    [arvore, semTitulo, iconeDe, icone, extras],
  );
  // Folded once per tree, not once per key: the title search stays quick with thousands of items.
  const dobrados = useMemo(() => new Map([...candidatos.values()].map((c) => [c.id, dobrar(c.title)])), [candidatos]);
  const resultados: Resultado<LucideIcon>[] = useMemo(
    () => (consulta ? resultadosDaBusca(consulta, candidatos, acertos, dobrados) : []),
    [consulta, candidatos, acertos, dobrados],
  );

  const extra = consulta && maisResultados ? maisResultados(consulta) : null;

  return (
    <div className="flex min-h-0 flex-1 flex-col gap-1" data-testid="coluna-lateral">
      <div className="flex shrink-0 items-center gap-1">
        <div className="relative min-w-0 flex-1">
          <Search className="pointer-events-none absolute left-2 top-1/2 h-3.5 w-3.5 -translate-y-1/2 text-muted-foreground" aria-hidden />
          <input
            type="search"
            data-testid="busca-da-coluna"
            value={texto}
            onChange={(e) => setTexto(e.target.value)}
            onKeyDown={(e) => {
              if (e.key === "Escape") {
                e.preventDefault();
                setTexto("");
              }
            }}
            placeholder={t("common.search")}
            aria-label={t(`${ns}.searchPlaceholder`)}
            title={t(`${ns}.searchPlaceholder`)}
            className="h-8 w-full rounded-md border border-border bg-background pl-7 pr-7 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring [&::-webkit-search-cancel-button]:hidden"
          />
          {texto && (
            <button
              type="button"
              data-testid="limpar-busca"
              aria-label={t(`${ns}.clearSearch`)}
              title={t(`${ns}.clearSearch`)}
              onClick={() => setTexto("")}
              className="absolute right-1.5 top-1/2 -translate-y-1/2 rounded p-0.5 text-muted-foreground hover:text-foreground"
            >
              <X className="h-3.5 w-3.5" aria-hidden />
            </button>
          )}
        </div>
        {acoes && (
          <div className="flex shrink-0 items-center gap-1" data-testid="botoes-da-coluna" onClickCapture={() => setTexto("")}>
            {acoes}
          </div>
        )}
      </div>
      {consulta &&
        (resultados.length === 0 ? (
          extra ? null : (
          <p className="px-2 py-4 text-center text-sm text-muted-foreground" data-testid="sem-resultados">
            {t(`${ns}.noResults`)}
          </p>
          )
        ) : (
          <VirtualList
            role="list"
            data-testid="resultados-da-coluna"
            className="flex-1"
            count={resultados.length}
            rowHeight={ALTURA_DO_RESULTADO}
            renderRow={(i) => {
              const r = resultados[i];
              const Icone = r.icone;
              const aberto = r.id === itemAberto;
              return (
                <div role="listitem" key={r.id} style={{ height: ALTURA_DO_RESULTADO }} className="py-0.5">
                  <button
                    type="button"
                    data-testid="resultado"
                    data-id={r.id}
                    aria-current={aberto ? "page" : undefined}
                    onClick={() => onAbrir(r.id)}
                    className={`flex h-full w-full flex-col gap-0.5 overflow-hidden rounded-md px-2 py-1 text-left ${
                      aberto ? "bg-accent" : "hover:bg-accent/60"
                    }`}
                  >
                    <span className="flex items-center gap-1.5 text-sm">
                      <Icone className="h-4 w-4 shrink-0 text-muted-foreground" aria-hidden />
                      <span className="truncate">{r.title}</span>
                    </span>
                    {r.caminho && <span className="truncate text-[11px] text-muted-foreground">{r.caminho}</span>}
                    {r.trecho && <Trecho trecho={r.trecho} />}
                  </button>
                </div>
              );
            }}
          />
        ))}
      {consulta && extra}
      <div hidden={consulta !== ""} className={consulta ? "hidden" : "flex min-h-0 flex-1 flex-col overflow-y-auto"}>
        {children}
      </div>
    </div>
  );
}
