// A note proposal of a chat answer, drawn as a card: what it would create or rewrite, the text or
// a line diff against the note as it is now, and the buttons to apply, undo or discard it. The
// card only ever acts on a click: nothing in the proposal runs, and its text is drawn as AI text.
import { Check, FilePen, FilePlus, Loader2, Undo2 } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { MarkdownDaIa } from "../../ai/MarkdownDaIa";
import { notebookGet, type NotebookNote } from "../../generated/commands";
import { useArvoreDeNotas } from "../../notes/useArvoreDeNotas";
import { useRouter } from "../../shell/router";
import { ConfirmDialog } from "../../ui/ConfirmDialog";
import { aplicar, desfazer, mudouDepoisDeAplicar, renomeia, type Aplicada } from "./actions";
import type { Proposta } from "./blocks";
import { useEstadoDoCartao } from "./cardStates";
import { caminhoExiste, partesDoCaminho } from "./folderPath";
import { diferencaDeLinhas, linhasComContexto, semMudanca, type LinhaDoDiff } from "./lineDiff";

const AVISO = "[chat] proposta de anotação falhou:";

const botaoFantasma =
  "inline-flex items-center gap-1.5 rounded-md px-2.5 py-1 text-xs font-medium text-foreground hover:bg-accent disabled:opacity-50";
const botaoContornado =
  "inline-flex items-center gap-1.5 rounded-md border border-border px-2.5 py-1 text-xs font-medium hover:bg-accent disabled:opacity-50";
const botaoPrincipal =
  "inline-flex items-center gap-1.5 rounded-md bg-primary px-3 py-1 text-xs font-medium text-primary-foreground hover:opacity-90 disabled:opacity-50";

/** The note an update proposal rewrites: loading, gone, or as it is now. */
type NotaDoCartao = { carregando: true } | { carregando: false; nota: NotebookNote | null };

function useNotaDoCartao(proposta: Proposta, recarregarCom: string): NotaDoCartao {
  const id = proposta.acao === "atualizar" ? proposta.id : null;
  const [nota, setNota] = useState<NotaDoCartao>(id ? { carregando: true } : { carregando: false, nota: null });
  useEffect(() => {
    if (!id) {
      setNota({ carregando: false, nota: null });
      return;
    }
    let vivo = true;
    setNota((antes) => (antes.carregando ? antes : { carregando: true }));
    notebookGet({ id }).then(
      (lida) => vivo && setNota({ carregando: false, nota: lida }),
      () => vivo && setNota({ carregando: false, nota: null }),
    );
    return () => {
      vivo = false;
    };
  }, [id, recarregarCom]);
  return nota;
}

function LinhaDaPasta({ pasta }: { pasta: string }) {
  const { t } = useTranslation();
  const { arvore } = useArvoreDeNotas();
  const partes = useMemo(() => partesDoCaminho(pasta), [pasta]);
  const nova = arvore !== null && partes.length > 0 && !caminhoExiste(arvore, partes);
  return (
    <p className="text-xs text-muted-foreground" data-testid="proposta-pasta">
      {partes.length > 0 ? t("chat.proposal.inFolder", { folder: partes.join(" › ") }) : t("chat.proposal.noFolder")}
      {nova && ` · ${t("chat.proposal.newFolder")}`}
    </p>
  );
}

function TextoProposto({ conteudo }: { conteudo: string }) {
  const { t } = useTranslation();
  const [aberto, setAberto] = useState(false);
  return (
    <div>
      <button
        type="button"
        className="text-xs font-medium text-primary underline-offset-2 hover:underline"
        aria-expanded={aberto}
        onClick={() => setAberto((a) => !a)}
      >
        {aberto ? t("chat.proposal.hideText") : t("chat.proposal.showText")}
      </button>
      {aberto && (
        <div className="mt-2 max-h-[20rem] overflow-auto rounded-md border border-border bg-background p-3" data-testid="proposta-texto">
          <MarkdownDaIa text={conteudo || " "} />
        </div>
      )}
    </div>
  );
}

const marcas: Record<LinhaDoDiff["tipo"], string> = { igual: "  ", removida: "− ", adicionada: "+ " };
const cores: Record<LinhaDoDiff["tipo"], string> = {
  igual: "text-muted-foreground",
  removida: "text-danger line-through",
  adicionada: "text-go",
};

function VistaDoDiff({ linhas }: { linhas: readonly LinhaDoDiff[] }) {
  const { t } = useTranslation();
  const visiveis = useMemo(() => linhasComContexto(linhas), [linhas]);
  return (
    <div
      role="group"
      aria-label={t("chat.proposal.diff")}
      className="max-h-[20rem] overflow-auto rounded-md border border-border bg-background p-2 font-mono text-xs leading-relaxed"
      data-testid="proposta-diff"
    >
      {visiveis.map((linha, k) =>
        linha.tipo === "lacuna" ? (
          <div key={k} className="text-muted-foreground" data-linha="lacuna">
            …
          </div>
        ) : (
          <div key={k} className={`whitespace-pre-wrap break-words ${cores[linha.tipo]}`} data-linha={linha.tipo}>
            {marcas[linha.tipo]}
            {linha.texto || " "}
          </div>
        ),
      )}
    </div>
  );
}

export function PropostaDeAnotacao({ proposta, chave }: { proposta: Proposta; chave: string }) {
  const { t } = useTranslation();
  const { go } = useRouter();
  const [estado, mudarEstado] = useEstadoDoCartao(chave);
  const [trabalhando, setTrabalhando] = useState(false);
  const [falhou, setFalhou] = useState(false);
  const [perguntando, setPerguntando] = useState<Aplicada | null>(null);
  const criar = proposta.acao === "criar";
  const carga = useNotaDoCartao(proposta, JSON.stringify(estado));
  const nota = carga.carregando ? null : carga.nota;
  const aplicada = estado?.estado === "aplicada" ? estado : null;

  const diff = useMemo(
    () => (!criar && nota ? diferencaDeLinhas(nota.body, proposta.conteudo) : null),
    [criar, nota, proposta.conteudo],
  );
  const muda = nota !== null && diff !== null && (renomeia(proposta, nota) || !semMudanca(diff));

  async function trabalhar(passos: () => Promise<void>) {
    setTrabalhando(true);
    setFalhou(false);
    try {
      await passos();
    } catch (erro) {
      console.warn(AVISO, erro);
      setFalhou(true);
    } finally {
      setTrabalhando(false);
    }
  }

  const aplicarAgora = () =>
    trabalhar(async () => {
      mudarEstado(await aplicar(proposta, nota));
    });

  const desfazerAgora = (feita: Aplicada, perguntar: boolean) =>
    trabalhar(async () => {
      if (perguntar && (await mudouDepoisDeAplicar(proposta, feita))) {
        setPerguntando(feita);
        return;
      }
      await desfazer(proposta, feita);
      mudarEstado(null);
    });

  const Icone = criar ? FilePlus : FilePen;
  const titulo = proposta.titulo || nota?.title || t("notes.untitled");
  const podeAplicar = !trabalhando && (criar || muda);

  return (
    <section
      className="my-3 flex flex-col gap-2 rounded-lg border border-border bg-card p-3 text-card-foreground"
      aria-label={`${t(criar ? "chat.proposal.create" : "chat.proposal.update")}: ${titulo}`}
      data-testid="proposta"
      data-estado={estado?.estado ?? "aberta"}
    >
      <div className="flex min-w-0 items-center gap-2">
        <Icone className="h-4 w-4 shrink-0 text-primary" aria-hidden />
        <span className="shrink-0 text-xs font-medium text-muted-foreground">
          {t(criar ? "chat.proposal.create" : "chat.proposal.update")}
        </span>
        <span className="min-w-0 truncate text-sm font-semibold" data-testid="proposta-titulo">
          {titulo}
        </span>
      </div>

      {criar ? (
        <>
          <LinhaDaPasta pasta={proposta.pasta} />
          <TextoProposto conteudo={proposta.conteudo} />
        </>
      ) : (
        <>
          {nota && renomeia(proposta, nota) && (
            <p className="text-xs text-muted-foreground">{t("chat.proposal.rename", { from: nota.title || t("notes.untitled") })}</p>
          )}
          {carga.carregando ? (
            <Loader2 className="h-4 w-4 animate-spin text-muted-foreground motion-reduce:animate-none" aria-hidden data-testid="proposta-carregando" />
          ) : !nota ? (
            <p className="text-xs text-muted-foreground">{t("chat.proposal.gone")}</p>
          ) : aplicada ? null : !muda ? (
            <p className="text-xs text-muted-foreground">{t("chat.proposal.noChange")}</p>
          ) : (
            diff && <VistaDoDiff linhas={diff} />
          )}
        </>
      )}

      <div className="flex flex-wrap items-center justify-end gap-2 pt-1">
        {falhou && (
          <p role="alert" className="mr-auto text-xs text-danger">
            {t("chat.proposal.failed")}
          </p>
        )}
        {estado === null && (
          <>
            <button type="button" className={botaoFantasma} disabled={trabalhando} onClick={() => mudarEstado({ estado: "descartada" })}>
              {t("chat.proposal.discard")}
            </button>
            <button type="button" className={botaoPrincipal} disabled={!podeAplicar} onClick={() => void aplicarAgora()}>
              {trabalhando && <Loader2 className="h-3.5 w-3.5 animate-spin motion-reduce:animate-none" aria-hidden />}
              {t(criar ? "chat.proposal.doCreate" : "chat.proposal.doUpdate")}
            </button>
          </>
        )}
        {aplicada && (
          <>
            <span className="mr-auto inline-flex items-center gap-1 text-xs font-medium text-go" data-testid="proposta-aplicada">
              <Check className="h-3.5 w-3.5" aria-hidden />
              {t(criar ? "chat.proposal.created" : "chat.proposal.updated")}
            </span>
            <button type="button" className={botaoFantasma} disabled={trabalhando} onClick={() => void desfazerAgora(aplicada, true)}>
              <Undo2 className="h-3.5 w-3.5" aria-hidden />
              {t("chat.proposal.undo")}
            </button>
            {aplicada.notaId && (
              <button type="button" className={botaoContornado} onClick={() => go({ kind: "note", noteId: aplicada.notaId })}>
                {t("chat.proposal.open")}
              </button>
            )}
          </>
        )}
        {estado?.estado === "descartada" && (
          <>
            <span className="mr-auto text-xs text-muted-foreground">{t("chat.proposal.discarded")}</span>
            <button type="button" className={botaoFantasma} onClick={() => mudarEstado(null)}>
              {t("chat.proposal.reconsider")}
            </button>
          </>
        )}
      </div>

      <ConfirmDialog
        open={perguntando !== null}
        onOpenChange={(aberto) => !aberto && setPerguntando(null)}
        title={t("chat.proposal.changedTitle")}
        body={t("chat.proposal.changedBody")}
        cancelLabel={t("chat.proposal.keep")}
        confirmLabel={t("chat.proposal.undoAnyway")}
        destructive
        onConfirm={() => {
          const feita = perguntando;
          setPerguntando(null);
          if (feita) void desfazerAgora(feita, false);
        }}
      />
    </section>
  );
}

/** Where a proposal will be once its block has arrived whole. */
export function PreparandoProposta() {
  const { t } = useTranslation();
  return (
    <div
      className="my-3 flex items-center gap-2 rounded-lg border border-dashed border-border p-3 text-xs text-muted-foreground"
      role="status"
      data-testid="proposta-preparando"
    >
      <Loader2 className="h-4 w-4 animate-spin motion-reduce:animate-none" aria-hidden />
      {t("chat.proposal.preparing")}
    </div>
  );
}
