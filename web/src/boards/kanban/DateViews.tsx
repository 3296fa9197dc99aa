// The kanban's views by date: the calendar (a month grid, one week, or a quarter's three months)
// and the timeline (bars on a day or week axis), both over the view's date field, both stepping
// through periods of the view's scale. Cards without a date are listed apart with their count.
import { ChevronLeft, ChevronRight } from "lucide-react";
import { useEffect, useMemo, useRef, useState, type KeyboardEvent, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { VirtualList, type VirtualListHandle } from "../../ui/VirtualList";
import {
  barrasDaSemana,
  diaDaSemana,
  diaPelaTecla,
  diasEntre,
  doDia,
  escondidosPorDia,
  inicioDaSemana,
  mesesDoPeriodo,
  passo,
  periodoDaEscala,
  semanasDoMes,
  somarDias,
  type Datado,
} from "./calendar";
import type { Cartao } from "./document";
import { ordenar, type Leitor, type Visao } from "./views";

const botao = "rounded-md px-2 py-1 text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring";
const ALTURA_DA_FAIXA = 22;
const ALTURA_DA_LINHA = 36;

type Item = Datado & { c: Cartao };

/** The cards of the view placed by its date field (else the due date), and those without a date. */
function useDatados(leitor: Leitor, visao: Visao, cartoes: Cartao[]) {
  const campo = visao.data && leitor.tipo(visao.data) !== null ? visao.data : "prazo";
  return useMemo(() => {
    const itens: Item[] = [];
    const sem: Cartao[] = [];
    const porData = !(visao.tipo === "linhaDoTempo" && visao.ordenar);
    for (const c of ordenar(leitor, cartoes, visao.tipo === "linhaDoTempo" ? visao.ordenar : null, visao.desc)) {
      const r = leitor.intervalo(c, campo);
      if (r) itens.push({ id: c.id, inicio: r[0], fim: r[1], c });
      else sem.push(c);
    }
    if (porData) itens.sort((a, b) => (a.inicio < b.inicio ? -1 : a.inicio > b.inicio ? 1 : 0));
    return { itens, sem };
  }, [leitor, cartoes, campo, visao.tipo, visao.ordenar, visao.desc]);
}

const primeiraMaiuscula = (s: string) => s.charAt(0).toLocaleUpperCase() + s.slice(1);
const dataLocal = (d: string) => new Date(Number(d.slice(0, 4)), Number(d.slice(5, 7)) - 1, Number(d.slice(8, 10)));

function useDatas() {
  const { i18n } = useTranslation();
  const lingua = i18n.language;
  return {
    longa: (d: string) => dataLocal(d).toLocaleDateString(lingua, { weekday: "long", day: "numeric", month: "long", year: "numeric" }),
    curta: (d: string) => dataLocal(d).toLocaleDateString(lingua, { day: "numeric", month: "short" }),
    mes: (d: string) => primeiraMaiuscula(dataLocal(d).toLocaleDateString(lingua, { month: "long", year: "numeric" })),
    diaDaSemana: (d: string) => dataLocal(d).toLocaleDateString(lingua, { weekday: "short" }),
  };
}

/** Previous, today and next, with the period's title. */
function Navegacao({ titulo, mover, hoje }: { titulo: string; mover: (direcao: 1 | -1) => void; hoje: () => void }) {
  const { t } = useTranslation();
  return (
    <div className="flex items-center gap-2">
      <button type="button" aria-label={t("boards.views.previous")} onClick={() => mover(-1)} className={botao} data-testid="periodo-anterior">
        <ChevronLeft className="h-4 w-4" aria-hidden />
      </button>
      <button type="button" onClick={hoje} className={`${botao} border border-border`} data-testid="periodo-de-hoje">
        {t("boards.views.today")}
      </button>
      <button type="button" aria-label={t("boards.views.next")} onClick={() => mover(1)} className={botao} data-testid="proximo-periodo">
        <ChevronRight className="h-4 w-4" aria-hidden />
      </button>
      <h3 aria-live="polite" className="text-sm font-medium" data-testid="titulo-do-periodo">
        {titulo}
      </h3>
    </div>
  );
}

function SemData({ sem, abrir }: { sem: Cartao[]; abrir: (id: string) => void }) {
  const { t } = useTranslation();
  if (sem.length === 0) return null;
  return (
    <section aria-label={t("boards.views.withoutDate", { count: sem.length })} className="border-t border-border px-4 py-2">
      <h3 className="mb-1 text-sm font-medium text-muted-foreground" data-testid="sem-data">
        {t("boards.views.withoutDate", { count: sem.length })}
      </h3>
      <ul className="flex max-h-40 flex-col overflow-y-auto">
        {sem.map((c) => (
          <li key={c.id}>
            <button type="button" onClick={() => abrir(c.id)} data-testid="cartao-sem-data" className={`${botao} w-full truncate text-left ${c.feito ? "text-muted-foreground line-through" : ""}`}>
              {c.texto}
            </button>
          </li>
        ))}
      </ul>
    </section>
  );
}

/** The calendar: month grids (one week for the week scale) with cards as bars across their days. */
export function Calendario({ leitor, visao, cartoes, abrir, hoje }: { leitor: Leitor; visao: Visao; cartoes: Cartao[]; abrir: (id: string) => void; hoje: string }) {
  const { t } = useTranslation();
  const datas = useDatas();
  const { itens, sem } = useDatados(leitor, visao, cartoes);
  const escala = visao.escala;
  const [foco, setFoco] = useState(hoje);
  const [diaAberto, setDiaAberto] = useState<string | null>(null);
  const focar = useRef(false);
  const grade = useRef<HTMLDivElement>(null);
  const [inicio, fim] = periodoDaEscala(escala, foco);
  const meses = mesesDoPeriodo(escala, foco);
  const faixas = escala === "semana" ? 12 : escala === "mes" ? 3 : 2;
  // Only what meets the period is laid out.
  const doPeriodo = useMemo(() => {
    const de = inicioDaSemana(inicio);
    const ate = somarDias(inicioDaSemana(fim), 6);
    return itens.filter((x) => x.inicio <= ate && x.fim >= de);
  }, [itens, inicio, fim]);

  useEffect(() => {
    if (!focar.current) return;
    focar.current = false;
    grade.current?.querySelector<HTMLElement>(`[data-dia="${foco}"][data-no-mes="true"]`)?.focus();
  }, [foco]);

  const irPara = (dia: string, comFoco: boolean) => {
    focar.current = comFoco;
    setFoco(dia);
  };
  const tecla = (e: KeyboardEvent, dia: string) => {
    if (e.key === "Enter" || e.key === " ") {
      e.preventDefault();
      setDiaAberto(dia);
      return;
    }
    const alvo = diaPelaTecla(e.key, dia, escala);
    if (alvo === null) return;
    e.preventDefault();
    irPara(alvo, true);
  };
  const titulo =
    escala === "semana" ? `${datas.curta(inicio)} – ${datas.curta(fim)}` : escala === "mes" ? datas.mes(inicio) : `${datas.mes(meses[0])} – ${datas.mes(meses[2])}`;

  const semana = (dias: string[], mes: string): ReactNode => {
    const barras = barrasDaSemana(dias, doPeriodo);
    const escondidos = escondidosPorDia(barras, faixas);
    const porId = new Map(doPeriodo.map((x) => [x.id, x]));
    const altura = 24 + faixas * ALTURA_DA_FAIXA + 20;
    return (
      <div key={dias[0]} role="row" className="relative grid grid-cols-7 border-b border-border last:border-b-0" style={{ minHeight: altura }}>
        {dias.map((dia, i) => {
          const noMes = escala === "semana" || dia.slice(0, 7) === mes.slice(0, 7);
          const ehHoje = dia === hoje;
          const quantos = noMes ? doDia(doPeriodo, dia).length : 0;
          return (
            <div
              key={dia}
              role="gridcell"
              data-testid="dia"
              data-dia={dia}
              data-no-mes={noMes}
              tabIndex={noMes && dia === foco ? 0 : -1}
              aria-current={ehHoje ? "date" : undefined}
              aria-selected={dia === foco}
              aria-label={t("boards.views.dayCards", { date: datas.longa(dia), count: quantos })}
              onKeyDown={(e) => noMes && tecla(e, dia)}
              onClick={() => noMes && irPara(dia, false)}
              className={`relative border-r border-border p-1 outline-none last:border-r-0 focus-visible:ring-2 focus-visible:ring-inset focus-visible:ring-ring ${noMes ? "" : "bg-muted/40"} ${
                diaDaSemana(dia) === 0 || diaDaSemana(dia) === 6 ? "bg-muted/20" : ""
              }`}
            >
              {noMes && (
                <span
                  aria-hidden
                  className={`inline-flex h-6 min-w-6 items-center justify-center rounded-full px-1 text-xs tabular-nums ${ehHoje ? "bg-primary font-semibold text-primary-foreground" : "text-muted-foreground"}`}
                >
                  {Number(dia.slice(8, 10))}
                </span>
              )}
              {noMes && escondidos[i] > 0 && (
                <button
                  type="button"
                  tabIndex={-1}
                  data-testid="mais-no-dia"
                  aria-label={t("boards.views.moreOn", { count: escondidos[i], date: datas.longa(dia) })}
                  onClick={(e) => {
                    e.stopPropagation();
                    setDiaAberto(dia);
                  }}
                  className="absolute bottom-0.5 left-1 rounded px-1 text-xs font-medium text-foreground hover:bg-accent"
                >
                  {t("boards.views.more", { count: escondidos[i] })}
                </button>
              )}
            </div>
          );
        })}
        {/* The bars: the same cards the day cells name, for the pointer. */}
        <div aria-hidden className="pointer-events-none absolute inset-x-0 top-7">
          {barras
            .filter((b) => b.faixa < faixas)
            .map((b) => {
              const x = porId.get(b.id)!;
              // In a month grid, days of the next or previous month show no bars.
              const cols = dias.map((d) => escala === "semana" || d.slice(0, 7) === mes.slice(0, 7));
              let de = b.coluna;
              let ate = b.coluna + b.dias - 1;
              while (de <= ate && !cols[de]) de++;
              while (ate >= de && !cols[ate]) ate--;
              if (de > ate) return null;
              return (
                <button
                  key={b.id}
                  type="button"
                  tabIndex={-1}
                  data-testid="cartao-no-calendario"
                  data-id={b.id}
                  title={x.inicio === x.fim ? `${x.c.texto} · ${x.inicio}` : `${x.c.texto} · ${x.inicio} → ${x.fim}`}
                  onClick={() => abrir(b.id)}
                  style={{ left: `calc(${(de / 7) * 100}% + 2px)`, width: `calc(${((ate - de + 1) / 7) * 100}% - 4px)`, top: b.faixa * ALTURA_DA_FAIXA }}
                  className={`pointer-events-auto absolute h-5 truncate border border-border bg-accent px-1.5 text-left text-xs text-foreground hover:border-primary ${
                    b.continuaAntes && de === b.coluna ? "rounded-l-none" : "rounded-l-md border-l-4 border-l-primary"
                  } ${b.continuaDepois && ate === b.coluna + b.dias - 1 ? "rounded-r-none" : "rounded-r-md"} ${x.c.feito ? "text-muted-foreground line-through" : ""}`}
                >
                  {x.c.texto}
                </button>
              );
            })}
        </div>
      </div>
    );
  };

  const lista = diaAberto ? doDia(itens, diaAberto) : [];
  const fecharDia = () => {
    const dia = diaAberto;
    setDiaAberto(null);
    if (dia) grade.current?.querySelector<HTMLElement>(`[data-dia="${dia}"][data-no-mes="true"]`)?.focus();
  };
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="calendario" data-escala={escala}>
      <div className="flex flex-wrap items-center justify-between gap-2 px-4 py-2">
        <Navegacao titulo={titulo} mover={(d) => irPara(passo(escala, foco, d), false)} hoje={() => irPara(hoje, false)} />
        <p className="text-xs text-muted-foreground" id="dica-do-calendario">
          {t("boards.views.calendarHint")}
        </p>
      </div>
      <div ref={grade} className={`min-h-0 flex-1 overflow-y-auto px-4 pb-2 ${escala === "trimestre" ? "grid gap-4 lg:grid-cols-3" : "flex flex-col"}`}>
        {meses.map((mes) => {
          const semanas = escala === "semana" ? [[0, 1, 2, 3, 4, 5, 6].map((i) => somarDias(inicio, i))] : semanasDoMes(mes);
          return (
            <div key={mes} role="grid" aria-label={escala === "semana" ? titulo : datas.mes(mes)} aria-describedby="dica-do-calendario" className="rounded-md border border-border">
              {escala === "trimestre" && <h4 className="border-b border-border px-2 py-1 text-sm font-medium">{datas.mes(mes)}</h4>}
              <div role="row" className="grid grid-cols-7 border-b border-border text-xs text-muted-foreground">
                {semanas[0].map((d) => (
                  <span role="columnheader" key={d} className="truncate px-1 py-1 capitalize">
                    {datas.diaDaSemana(d)}
                  </span>
                ))}
              </div>
              {semanas.map((dias) => semana(dias, mes))}
            </div>
          );
        })}
        {itens.length === 0 && <p className="py-2 text-sm text-muted-foreground">{t("boards.views.noDates")}</p>}
      </div>
      {diaAberto && (
        <div
          role="dialog"
          aria-label={t("boards.views.onDay", { date: datas.longa(diaAberto) })}
          data-testid="cartoes-do-dia"
          onKeyDown={(e) => {
            if (e.key === "Escape") {
              e.stopPropagation();
              fecharDia();
            }
          }}
          className="mx-4 mb-2 rounded-md border border-border bg-card p-2 shadow"
        >
          <div className="mb-1 flex items-center justify-between">
            <h4 className="text-sm font-medium capitalize">{t("boards.views.onDay", { date: datas.longa(diaAberto) })}</h4>
            <button type="button" onClick={fecharDia} className={botao}>
              {t("boards.views.closeDay")}
            </button>
          </div>
          <ul className="flex max-h-48 flex-col overflow-y-auto">
            {lista.map((x, i) => (
              <li key={x.id}>
                <button type="button" autoFocus={i === 0} onClick={() => abrir(x.id)} data-testid="cartao-do-dia" className={`${botao} flex w-full items-center gap-3 text-left`}>
                  <span className="w-44 shrink-0 font-mono text-xs tabular-nums">{x.inicio === x.fim ? x.inicio : `${x.inicio} → ${x.fim}`}</span>
                  <span className={`truncate ${x.c.feito ? "text-muted-foreground line-through" : ""}`}>{x.c.texto}</span>
                </button>
              </li>
            ))}
          </ul>
        </div>
      )}
      <SemData sem={sem} abrir={abrir} />
    </div>
  );
}

/** The timeline: one row per card that meets the period, its bar on an axis of days (weeks for a quarter). */
export function LinhaDoTempo({ leitor, visao, cartoes, abrir, hoje }: { leitor: Leitor; visao: Visao; cartoes: Cartao[]; abrir: (id: string) => void; hoje: string }) {
  const { t } = useTranslation();
  const datas = useDatas();
  const { itens, sem } = useDatados(leitor, visao, cartoes);
  const escala = visao.escala;
  const [ancora, setAncora] = useState(hoje);
  const [inicio, fim] = periodoDaEscala(escala, ancora);
  const total = diasEntre(inicio, fim) + 1;
  const linhas = useMemo(() => itens.filter((x) => x.inicio <= fim && x.fim >= inicio), [itens, inicio, fim]);
  const fora = itens.length - linhas.length;
  const lista = useRef<VirtualListHandle>(null);
  const [focoPendente, setFocoPendente] = useState<number | null>(null);
  const marcas = useMemo(() => {
    const out: Array<{ dia: string; rotulo: string; fimDeSemana: boolean }> = [];
    if (escala === "trimestre") {
      for (let d = inicioDaSemana(inicio); d <= fim; d = somarDias(d, 7)) if (d >= inicio) out.push({ dia: d, rotulo: datas.curta(d), fimDeSemana: false });
    } else {
      for (let d = inicio; d <= fim; d = somarDias(d, 1)) {
        const n = Number(d.slice(8, 10));
        const rotulo = escala === "semana" ? `${datas.diaDaSemana(d)} ${n}` : n === 1 || n % 5 === 0 || d === hoje ? String(n) : "";
        out.push({ dia: d, rotulo, fimDeSemana: diaDaSemana(d) === 0 || diaDaSemana(d) === 6 });
      }
    }
    return out;
  }, [escala, inicio, fim, hoje]); // eslint-disable-line react-hooks/exhaustive-deps
  const pos = (dia: string) => (diasEntre(inicio, dia) / total) * 100;
  const titulo = escala === "semana" ? `${datas.curta(inicio)} – ${datas.curta(fim)}` : escala === "mes" ? datas.mes(inicio) : `${datas.mes(inicio)} – ${datas.mes(fim)}`;
  const grade = { gridTemplateColumns: "minmax(10rem,16rem) 1fr" };
  const tecla = (e: KeyboardEvent, i: number) => {
    const alvo = e.key === "ArrowDown" ? i + 1 : e.key === "ArrowUp" ? i - 1 : e.key === "Home" ? 0 : e.key === "End" ? linhas.length - 1 : null;
    if (e.key === "PageUp" || e.key === "PageDown") {
      e.preventDefault();
      setAncora(passo(escala, ancora, e.key === "PageUp" ? -1 : 1));
      return;
    }
    if (alvo === null || alvo < 0 || alvo >= linhas.length) return;
    e.preventDefault();
    lista.current?.scrollToIndex(alvo);
    setFocoPendente(alvo);
  };
  const linha = (i: number) => {
    const x = linhas[i];
    const de = x.inicio < inicio ? inicio : x.inicio;
    const ate = x.fim > fim ? fim : x.fim;
    const faixa = x.inicio === x.fim ? x.inicio : `${x.inicio} → ${x.fim}`;
    return (
      <div style={grade} className="grid h-full items-center border-b border-border">
        <button
          type="button"
          ref={(el) => {
            if (el && focoPendente === i) {
              el.focus();
              setFocoPendente(null);
            }
          }}
          data-testid="cartao-por-data"
          data-id={x.id}
          aria-label={`${x.c.texto}, ${faixa}`}
          onClick={() => abrir(x.id)}
          onKeyDown={(e) => tecla(e, i)}
          className={`${botao} truncate text-left ${x.c.feito ? "text-muted-foreground line-through" : ""}`}
        >
          {x.c.texto}
        </button>
        <div className="relative h-full" aria-hidden>
          <div
            data-testid="barra-da-linha"
            title={faixa}
            onClick={() => abrir(x.id)}
            style={{ left: `${pos(de)}%`, width: `max(6px, ${((diasEntre(de, ate) + 1) / total) * 100}%)` }}
            className={`absolute top-1/2 h-4 -translate-y-1/2 cursor-pointer bg-primary hover:opacity-80 ${x.c.feito ? "opacity-50" : ""} ${x.inicio < inicio ? "rounded-l-none" : "rounded-l-md"} ${
              x.fim > fim ? "rounded-r-none" : "rounded-r-md"
            }`}
          />
        </div>
      </div>
    );
  };
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="linha-do-tempo" data-escala={escala}>
      <div className="flex flex-wrap items-center justify-between gap-2 px-4 py-2">
        <Navegacao titulo={titulo} mover={(d) => setAncora(passo(escala, ancora, d))} hoje={() => setAncora(hoje)} />
        {fora > 0 && (
          <p className="text-xs text-muted-foreground" data-testid="fora-do-periodo">
            {t("boards.views.outside", { count: fora })}
          </p>
        )}
      </div>
      <div style={grade} className="grid border-y border-border text-xs text-muted-foreground">
        <span className="px-3 py-1">{t("boards.views.fields.titulo")}</span>
        <div className="relative h-6" aria-hidden data-testid="eixo">
          {marcas.map((m) => (
            <span
              key={m.dia}
              style={{ left: `${pos(m.dia)}%`, width: escala === "trimestre" ? undefined : `${100 / total}%` }}
              className={`absolute top-0 h-full truncate border-l border-border px-0.5 leading-6 tabular-nums ${m.fimDeSemana ? "bg-muted/40" : ""} ${m.dia === hoje ? "font-semibold text-foreground" : ""}`}
            >
              {m.rotulo}
            </span>
          ))}
        </div>
      </div>
      <div className="relative flex min-h-0 flex-1 flex-col">
        {inicio <= hoje && hoje <= fim && (
          <div style={{ ...grade, pointerEvents: "none" }} className="absolute inset-0 z-10 grid" aria-hidden>
            <span />
            <span className="relative">
              <span data-testid="hoje-na-linha" className="absolute inset-y-0 w-0.5 bg-primary" style={{ left: `${((diasEntre(inicio, hoje) + 0.5) / total) * 100}%` }} />
            </span>
          </div>
        )}
        {itens.length === 0 && <p className="p-4 text-sm text-muted-foreground">{t("boards.views.noDates")}</p>}
        <VirtualList
          count={linhas.length}
          rowHeight={ALTURA_DA_LINHA}
          renderRow={(i) => (
            <div key={linhas[i].id} style={{ height: ALTURA_DA_LINHA }}>
              {linha(i)}
            </div>
          )}
          handle={lista}
          className="min-h-0 flex-1"
        />
      </div>
      <SemData sem={sem} abrir={abrir} />
    </div>
  );
}
