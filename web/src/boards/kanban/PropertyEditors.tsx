// The kanban's properties: a dialog to create, rename, retype, reorder and delete them and edit
// their options, and the fields that set a card's values in its panel.
import { ArrowDown, ArrowUp, Trash2 } from "lucide-react";
import { useState } from "react";
import { useTranslation } from "react-i18next";
import { Modal } from "../../ui/Modal";
import {
  adicionarOpcao,
  alternarMembro,
  apagarOpcao,
  apagarPropriedade,
  criarPropriedade,
  definirCaixa,
  definirData,
  definirNumero,
  definirPeriodo,
  definirSelecao,
  definirTexto,
  editarPropriedade,
  lerNumero,
  moverPropriedade,
  TIPOS_DE_PROPRIEDADE,
  type ErroDeNome,
  type Propriedade,
  type TipoDePropriedade,
} from "./properties";
import type { Cartao, Kanban, Pessoa } from "./document";
import { nomeSugerido } from "./mentions";
import { pessoasOferecidas } from "./people";

const controle = "rounded-md border border-border bg-background px-2 py-1 text-sm outline-none focus-visible:ring-2 focus-visible:ring-ring";
const botao = "rounded-md px-2 py-1 text-sm hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring disabled:opacity-40";

export function DialogoDePropriedades({ kanban, propriedades, fechar }: { kanban: Kanban; propriedades: Propriedade[]; fechar: () => void }) {
  const { t } = useTranslation();
  const [nome, setNome] = useState("");
  const [tipo, setTipo] = useState<TipoDePropriedade>("texto");
  const [erro, setErro] = useState<ErroDeNome | null>(null);
  const [erroDe, setErroDe] = useState<{ id: string; erro: ErroDeNome } | null>(null);
  const criar = () => {
    const r = criarPropriedade(kanban, { nome, tipo });
    if ("erro" in r) setErro(r.erro);
    else {
      setNome("");
      setErro(null);
    }
  };
  const tipos = (valor: TipoDePropriedade, mudar: (t: TipoDePropriedade) => void, rotulo: string) => (
    <select value={valor} aria-label={rotulo} onChange={(e) => mudar(e.target.value as TipoDePropriedade)} className={controle}>
      {TIPOS_DE_PROPRIEDADE.map((x) => (
        <option key={x} value={x}>
          {t(`boards.props.types.${x}`)}
        </option>
      ))}
    </select>
  );
  return (
    <Modal open onOpenChange={(a) => !a && fechar()} title={t("boards.props.title")} closeLabel={t("boards.card.close")} testId="propriedades" width="40rem">
      <div className="mt-3 flex min-h-0 flex-col gap-3 overflow-y-auto">
        {propriedades.length === 0 && <p className="text-sm text-muted-foreground">{t("boards.props.none")}</p>}
        <ul className="flex flex-col gap-2">
          {propriedades.map((p, i) => (
            <li key={p.id} className="flex flex-col gap-1 rounded-md border border-border p-2" data-testid="propriedade">
              <div className="flex flex-wrap items-center gap-2">
                <input
                  defaultValue={p.nome}
                  aria-label={t("boards.props.name")}
                  onBlur={(e) => {
                    const r = e.target.value === p.nome ? null : editarPropriedade(kanban, p.id, { nome: e.target.value });
                    setErroDe(r ? { id: p.id, erro: r } : null);
                  }}
                  className={`${controle} min-w-0 flex-1`}
                />
                {tipos(p.tipo, (x) => editarPropriedade(kanban, p.id, { tipo: x }), t("boards.props.type"))}
                <label className="flex items-center gap-1 text-xs">
                  <input type="checkbox" checked={p.noCartao} onChange={(e) => editarPropriedade(kanban, p.id, { noCartao: e.target.checked })} className="accent-primary" />
                  {t("boards.props.onCard")}
                </label>
                <button type="button" className={botao} disabled={i === 0} aria-label={t("boards.props.up", { name: p.nome })} onClick={() => moverPropriedade(kanban, p.id, -1)}>
                  <ArrowUp className="h-3.5 w-3.5" aria-hidden />
                </button>
                <button type="button" className={botao} disabled={i === propriedades.length - 1} aria-label={t("boards.props.down", { name: p.nome })} onClick={() => moverPropriedade(kanban, p.id, 1)}>
                  <ArrowDown className="h-3.5 w-3.5" aria-hidden />
                </button>
                <button type="button" className={botao} aria-label={t("boards.props.delete", { name: p.nome })} onClick={() => apagarPropriedade(kanban, p.id)}>
                  <Trash2 className="h-3.5 w-3.5" aria-hidden />
                </button>
              </div>
              {erroDe?.id === p.id && <p className="text-xs text-red-700 dark:text-red-300">{t(`boards.props.error.${erroDe.erro}`)}</p>}
              {(p.tipo === "selecao" || p.tipo === "multi") && (
                <div className="flex flex-wrap items-center gap-1 pl-1">
                  {p.opcoes.map((o) => (
                    <span key={o.id} className="flex items-center gap-1 rounded bg-muted px-1.5 text-xs">
                      {o.nome}
                      <button type="button" aria-label={t("boards.props.deleteOption", { name: o.nome })} onClick={() => apagarOpcao(kanban, p.id, o.id)} className="rounded hover:bg-accent focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring">
                        ×
                      </button>
                    </span>
                  ))}
                  <input
                    placeholder={t("boards.props.addOption")}
                    aria-label={t("boards.props.addOption")}
                    onKeyDown={(e) => {
                      if (e.key === "Enter" && adicionarOpcao(kanban, p.id, e.currentTarget.value)) e.currentTarget.value = "";
                    }}
                    className={`${controle} h-7 w-36 text-xs`}
                  />
                </div>
              )}
            </li>
          ))}
        </ul>
        <div className="flex flex-wrap items-center gap-2 border-t border-border pt-3">
          <input
            data-testid="nova-propriedade"
            value={nome}
            placeholder={t("boards.props.name")}
            aria-label={t("boards.props.name")}
            aria-invalid={erro !== null}
            onChange={(e) => {
              setNome(e.target.value);
              setErro(null);
            }}
            onKeyDown={(e) => e.key === "Enter" && criar()}
            className={`${controle} min-w-0 flex-1`}
          />
          {tipos(tipo, setTipo, t("boards.props.type"))}
          <button type="button" onClick={criar} className={`${botao} bg-primary text-primary-foreground hover:bg-primary/90`}>
            {t("boards.props.add")}
          </button>
        </div>
        {erro && (
          <p role="alert" data-testid="erro-de-nome" className="text-xs text-red-700 dark:text-red-300">
            {t(`boards.props.error.${erro}`)}
          </p>
        )}
      </div>
    </Modal>
  );
}

/** The fields that set one card's property values; empty ones hidden until asked. */
export function ValoresNoPainel({
  kanban,
  cartao,
  propriedades,
  valores,
  pessoas = [],
}: {
  kanban: Kanban;
  cartao: Cartao;
  propriedades: Propriedade[];
  valores: (p: Propriedade) => string[];
  /** The board's people, offered to person properties. */
  pessoas?: Pessoa[];
}) {
  const { t } = useTranslation();
  const [todas, setTodas] = useState(false);
  const mapa = kanban.cartoes.get(cartao.id) as { get: (k: string) => unknown } | undefined;
  const cheias = propriedades.filter((p) => valores(p).length > 0);
  const mostradas = todas ? propriedades : cheias;
  if (propriedades.length === 0) return null;
  const campo = (p: Propriedade) => {
    const v = mapa?.get(`v:${p.id}`);
    const rotulo = p.nome;
    switch (p.tipo) {
      case "numero":
        return <input type="text" inputMode="decimal" aria-label={rotulo} defaultValue={typeof v === "number" ? String(v) : ""} onBlur={(e) => definirNumero(kanban, cartao.id, p.id, lerNumero(e.target.value))} className={controle} />;
      case "caixa":
        return <input type="checkbox" aria-label={rotulo} checked={v === true} onChange={(e) => definirCaixa(kanban, cartao.id, p.id, e.target.checked)} className="h-4 w-4 justify-self-start accent-primary" />;
      case "data":
        return <input type="date" aria-label={rotulo} value={typeof v === "string" ? v : ""} onChange={(e) => definirData(kanban, cartao.id, p.id, e.target.value || null)} className={`${controle} w-44`} />;
      case "periodo": {
        const fim = mapa?.get(`f:${p.id}`);
        const inicio = typeof v === "string" ? v : "";
        return (
          <span className="flex items-center gap-1">
            <input type="date" aria-label={t("boards.props.start", { name: rotulo })} value={inicio} onChange={(e) => definirPeriodo(kanban, cartao.id, p.id, e.target.value || null, typeof fim === "string" ? fim : inicio || null)} className={`${controle} w-40`} />
            →
            <input type="date" aria-label={t("boards.props.end", { name: rotulo })} value={typeof fim === "string" ? fim : inicio} onChange={(e) => definirPeriodo(kanban, cartao.id, p.id, inicio || null, e.target.value || null)} className={`${controle} w-40`} />
          </span>
        );
      }
      case "selecao":
        return (
          <select aria-label={rotulo} value={typeof v === "string" ? v : ""} onChange={(e) => definirSelecao(kanban, cartao.id, p.id, e.target.value || null)} className={controle}>
            <option value="">{t("boards.views.none")}</option>
            {p.opcoes.map((o) => (
              <option key={o.id} value={o.id}>
                {o.nome}
              </option>
            ))}
          </select>
        );
      case "multi":
      case "relacao": {
        const escolhas = p.tipo === "multi" ? p.opcoes.map((o) => ({ id: o.id, nome: o.nome })) : kanban.todosOsCartoes().filter((c) => c.id !== cartao.id).map((c) => ({ id: c.id, nome: c.texto }));
        return (
          <span className="flex max-h-24 flex-wrap gap-x-3 overflow-y-auto">
            {escolhas.map((o) => (
              <label key={o.id} className="flex items-center gap-1 text-sm">
                <input type="checkbox" checked={mapa?.get(`m:${p.id}:${o.id}`) === true} onChange={() => alternarMembro(kanban, cartao.id, p.id, o.id)} className="accent-primary" />
                {o.nome}
              </label>
            ))}
          </span>
        );
      }
      case "pessoa": {
        const dados = valores(p);
        return (
          <span className="flex flex-col gap-1">
            <span className="flex max-h-24 flex-wrap gap-x-3 overflow-y-auto">
              {pessoasOferecidas(pessoas, dados).map((x) => (
                <label key={x.email} className="flex items-center gap-1 text-sm">
                  <input type="checkbox" checked={dados.includes(x.email)} onChange={() => alternarMembro(kanban, cartao.id, p.id, x.email)} className="accent-primary" />
                  {nomeSugerido(x)}
                </label>
              ))}
            </span>
            <input
              aria-label={t("boards.card.personPlaceholder")}
              placeholder={t("boards.card.personPlaceholder")}
              onKeyDown={(e) => e.key === "Enter" && e.currentTarget.blur()}
              onBlur={(e) => {
                // Typed e-mails are added; the ones given already stay.
                for (const x of new Set(e.target.value.split(",").map((y) => y.trim().toLowerCase()))) if (/^[^\s@,]+@[^\s@,]+$/.test(x) && !dados.includes(x)) alternarMembro(kanban, cartao.id, p.id, x);
                e.target.value = "";
              }}
              className={controle}
            />
          </span>
        );
      }
      default:
        return <input aria-label={rotulo} type={p.tipo === "link" ? "url" : "text"} defaultValue={typeof v === "string" ? v : ""} onBlur={(e) => definirTexto(kanban, cartao.id, p.id, e.target.value)} className={controle} />;
    }
  };
  return (
    <section className="flex flex-col gap-2" data-testid="valores-no-painel">
      <div className="grid grid-cols-[8rem_1fr] items-center gap-x-3 gap-y-2 text-sm">
        {mostradas.map((p) => (
          <div key={`${p.id}:${valores(p).join("\n")}`} className="contents">
            <span className="truncate text-muted-foreground">{p.nome}</span>
            {campo(p)}
          </div>
        ))}
      </div>
      {cheias.length < propriedades.length && (
        <button type="button" onClick={() => setTodas(!todas)} className={`${botao} self-start text-muted-foreground`}>
          {t(todas ? "boards.props.hideEmpty" : "boards.props.showEmpty", { count: propriedades.length - cheias.length })}
        </button>
      )}
    </section>
  );
}
