// The page of one chat: its stored messages, the message just sent until it is stored, the
// answer streaming in, the phase or the failure of the last answer, and the composer. The
// answer lives in the stream store, so leaving the page and coming back finds it further along.
import * as Dialog from "@radix-ui/react-dialog";
import { Eraser } from "lucide-react";
import { memo, useCallback, useEffect, useLayoutEffect, useRef, useState, type ReactNode } from "react";
import { useTranslation } from "react-i18next";
import { OrbitaDeEspera } from "../ai/OrbitaDeEspera";
import { chatClear, chatMessages, chatSend, type ArquivoLido, type StoredChatMessage } from "../generated/commands";
import { errorTextFrom } from "../i18n/errors";
import { useRouter } from "../shell/router";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { HoverCard } from "../ui/HoverCard";
import { iconeDoDocumento, tamanhoLegivel, useAnexos, type ImagemPreparada } from "./anexos";
import { CaixaDoChat, CamadaDeSoltar, useSoltar } from "./CaixaDoChat";
import { comecar, encerrar, entradaDe, falhar, useDoFluxo } from "./fluxo";
import { fontesDe, guardarFontes, type TipoDeFonte } from "./fontes";
import { buscarImagem, imagemGuardada, tomarPrimeira } from "./fila";
import { FontesDaResposta } from "./FontesDaResposta";
import { RespostaDoChat, useParcialPorQuadro } from "./RespostaDoChat";
import { useArvoreDoChat } from "./useArvoreDoChat";

/** Within this many pixels of the bottom the list keeps following new text. */
export const PERTO_DO_FIM_PX = 120;
/** How many of the latest messages a chat opens with, and how many more each scroll up brings. */
export const MENSAGENS_POR_VEZ = 60;
/** Within this many pixels of the top, older messages are drawn. */
const PERTO_DO_TOPO_PX = 400;

interface DocumentoMostrado {
  name: string;
  kind: string;
  size: number;
  cut: boolean;
}

interface Pendente {
  texto: string;
  urls: string[];
  documentos: DocumentoMostrado[];
  /** The highest message id loaded when it was sent (0: none). */
  depoisDe: number;
}

function CartaoDeDocumento({ doc }: { doc: DocumentoMostrado }) {
  const { t, i18n } = useTranslation();
  const Icone = iconeDoDocumento(doc.name, doc.kind);
  const tamanho = tamanhoLegivel(doc.size, i18n.language);
  return (
    <div className="flex w-56 items-center gap-2 rounded-lg border border-border bg-background px-2 py-1.5 text-left" data-testid="cartao-de-documento">
      <Icone className="h-5 w-5 shrink-0 text-muted-foreground" aria-hidden />
      <span className="min-w-0">
        <span className="block truncate text-xs font-medium">{doc.name}</span>
        <span className="block truncate text-[11px] text-muted-foreground">{doc.cut ? t("chat.fileCut", { size: tamanho }) : tamanho}</span>
      </span>
    </div>
  );
}

/** Calls `aoVer` once the element first comes near the view (at once where nothing can tell). */
function useQuandoVisivel(aoVer: () => void): (el: HTMLElement | null) => void {
  const ultimo = useRef(aoVer);
  ultimo.current = aoVer;
  const observador = useRef<IntersectionObserver | null>(null);
  return useCallback((el: HTMLElement | null) => {
    observador.current?.disconnect();
    observador.current = null;
    if (!el) return;
    if (typeof IntersectionObserver === "undefined") {
      ultimo.current();
      return;
    }
    const o = new IntersectionObserver(
      (vistas) => {
        if (vistas.some((v) => v.isIntersecting)) {
          o.disconnect();
          ultimo.current();
        }
      },
      { rootMargin: "600px 0px" },
    );
    o.observe(el);
    observador.current = o;
  }, []);
}

/** A stored image: fetched through the cache once it comes into view, a pulsing tile meanwhile. */
function ImagemGuardada({ id, nome, onAbrir }: { id: number; nome: string; onAbrir: (url: string) => void }) {
  const [url, setUrl] = useState(() => imagemGuardada(id));
  const vivo = useRef(true);
  useEffect(
    () => () => {
      vivo.current = false;
    },
    [],
  );
  const ref = useQuandoVisivel(() => {
    if (url !== undefined) return;
    buscarImagem(id).then(
      (u) => vivo.current && setUrl(u),
      (erro: unknown) => console.warn("[chat] imagem não carregou:", erro),
    );
  });
  if (url === undefined) {
    return <span ref={ref} className="block h-28 w-28 animate-pulse rounded-lg bg-muted motion-reduce:animate-none" data-testid="imagem-carregando" />;
  }
  return <BotaoDeImagem url={url} nome={nome} onAbrir={onAbrir} />;
}

function BotaoDeImagem({ url, nome, onAbrir }: { url: string; nome: string; onAbrir: (url: string) => void }) {
  return (
    <button type="button" onClick={() => onAbrir(url)} className="overflow-hidden rounded-lg border border-border" data-testid="imagem-da-mensagem">
      <img src={url} alt={nome} className="h-28 max-w-[14rem] object-cover" />
    </button>
  );
}

function BalaoDoUsuario({ imagens, documentos, texto, pendente }: { imagens: ReactNode; documentos: DocumentoMostrado[]; texto: string; pendente?: boolean }) {
  return (
    <div className="flex justify-end" data-testid={pendente ? "mensagem-pendente" : "mensagem-do-usuario"}>
      <div className="flex max-w-[85%] flex-col items-end gap-1.5">
        {imagens}
        {documentos.length > 0 && (
          <div className="flex flex-wrap justify-end gap-1.5">
            {documentos.map((d, i) => (
              <CartaoDeDocumento key={i} doc={d} />
            ))}
          </div>
        )}
        {texto && <div className="whitespace-pre-wrap break-words rounded-2xl bg-primary/10 px-3.5 py-2 text-sm">{texto}</div>}
      </div>
    </div>
  );
}

const Mensagem = memo(function Mensagem({ m, onAbrirImagem }: { m: StoredChatMessage; onAbrirImagem: (url: string) => void }) {
  if (m.role === "user") {
    return (
      <div className="[content-visibility:auto] [contain-intrinsic-size:auto_4rem]">
        <BalaoDoUsuario
          texto={m.text}
          documentos={m.files}
          imagens={
            m.images.length > 0 && (
              <div className="flex flex-wrap justify-end gap-1.5">
                {m.images.map((img) => (
                  <ImagemGuardada key={img.id} id={img.id} nome={img.name} onAbrir={onAbrirImagem} />
                ))}
              </div>
            )
          }
        />
      </div>
    );
  }
  return (
    <div className="[content-visibility:auto] [contain-intrinsic-size:auto_8rem]" data-testid="mensagem-do-assistente">
      <RespostaDoChat texto={m.text} mensagemId={m.id} />
      <FontesDaResposta texto={m.text} fontes={m.sources} />
    </div>
  );
});

/** The answer streaming in, drawn once per display frame; `aoDesenhar` runs after each. */
export function RespostaAoVivo({ chatId, aoDesenhar }: { chatId: string; aoDesenhar: () => void }) {
  const parcial = useParcialPorQuadro(chatId);
  useLayoutEffect(() => aoDesenhar(), [parcial, aoDesenhar]);
  if (parcial === "") return null;
  return (
    <div data-testid="resposta-ao-vivo">
      <RespostaDoChat texto={parcial} streaming />
    </div>
  );
}

export function PaginaDoChat({ chatId }: { chatId: string }) {
  const { t } = useTranslation();
  const { go } = useRouter();
  const arvore = useArvoreDoChat();
  const chat = arvore?.itemById.get(chatId);
  const rodando = useDoFluxo(chatId, (e) => e.rodando);
  const fase = useDoFluxo(chatId, (e) => e.fase);
  const erro = useDoFluxo(chatId, (e) => e.erro);
  const versao = useDoFluxo(chatId, (e) => e.versao);
  const temParcial = useDoFluxo(chatId, (e) => e.parcial !== "");
  const [mensagens, setMensagens] = useState<StoredChatMessage[]>([]);
  const [pendente, setPendente] = useState<Pendente | null>(null);
  const [limpando, setLimpando] = useState(false);
  const [ampliada, setAmpliada] = useState<string | null>(null);
  const anexos = useAnexos();
  const soltar = useSoltar(anexos.adicionar);
  const [fontes, setFontes] = useState<TipoDeFonte[]>(() => fontesDe(chatId));
  const fontesAgora = useRef(fontes);
  fontesAgora.current = fontes;
  const mudarFontes = useCallback(
    (novas: TipoDeFonte[]) => {
      setFontes(novas);
      guardarFontes(chatId, novas);
    },
    [chatId],
  );

  // ---- loading ----
  const vez = useRef(0);
  useEffect(() => {
    const minha = ++vez.current;
    chatMessages({ chatId }).then(
      (lista) => {
        if (minha === vez.current) setMensagens(lista);
      },
      (e: unknown) => console.warn("[chat] conversa não carregou:", e),
    );
  }, [chatId, versao]);
  useEffect(
    () => () => {
      vez.current++;
    },
    [],
  );

  // The message just sent shows until the stored list holds a newer user message.
  const guardadoDepois = pendente !== null && mensagens.some((m) => m.role === "user" && m.id > pendente.depoisDe);
  useEffect(() => {
    if (guardadoDepois) setPendente(null);
  }, [guardadoDepois]);

  // ---- scrolling ----
  // A long chat opens with its latest messages; older ones are drawn as the user scrolls up,
  // the view kept where it was.
  const [quantas, setQuantas] = useState(MENSAGENS_POR_VEZ);
  const inicio = Math.max(0, mensagens.length - quantas);
  const lista = useRef<HTMLDivElement>(null);
  const grudado = useRef(true);
  const alturaAntes = useRef<number | null>(null);
  const rolar = useCallback(() => {
    const el = lista.current;
    if (el && grudado.current) el.scrollTop = el.scrollHeight;
  }, []);
  useLayoutEffect(rolar, [mensagens, pendente, rodando, rolar]);
  useLayoutEffect(() => {
    const el = lista.current;
    if (el && alturaAntes.current !== null) el.scrollTop += el.scrollHeight - alturaAntes.current;
    alturaAntes.current = null;
  }, [quantas]);
  const aoRolar = () => {
    const el = lista.current;
    if (!el) return;
    grudado.current = el.scrollHeight - el.scrollTop - el.clientHeight < PERTO_DO_FIM_PX;
    if (el.scrollTop < PERTO_DO_TOPO_PX && inicio > 0 && alturaAntes.current === null) {
      alturaAntes.current = el.scrollHeight;
      setQuantas((n) => n + MENSAGENS_POR_VEZ);
    }
  };

  // ---- sending ----
  const ultimoId = useRef(0);
  ultimoId.current = mensagens.reduce((max, m) => Math.max(max, m.id), 0);
  const enviar = useCallback(
    (texto: string, imagens: ImagemPreparada[], documentos: ArquivoLido[]) => {
      if (entradaDe(chatId).rodando) return;
      grudado.current = true;
      setPendente({
        texto,
        urls: imagens.map((i) => i.url),
        documentos: documentos.map((d) => ({ name: d.name, kind: d.kind, size: d.size, cut: d.cut })),
        depoisDe: ultimoId.current,
      });
      const corrida = comecar(chatId);
      chatSend({
        chatId,
        text: texto.trim(),
        images: imagens.map((i) => ({ name: i.name, mime: i.mime, data: i.data })),
        documents: documentos,
        search: fontesAgora.current,
      }).catch((e: unknown) => {
        // A refusal the stream never reported (bad arguments, a lost call, a task that died)
        // would leave the answer running until a reload.
        console.warn("[chat] resposta recusada:", e);
        falhar(chatId, corrida, typeof e === "string" && e !== "" ? e : "unknown");
      });
    },
    [chatId],
  );

  // The home's first message for this chat is sent at once, once.
  useEffect(() => {
    const primeira = tomarPrimeira(chatId);
    if (primeira) enviar(primeira.texto, primeira.imagens, primeira.documentos);
  }, [chatId, enviar]);

  const limpar = () => {
    setLimpando(false);
    chatClear({ chatId }).then(
      () => {
        setPendente(null);
        encerrar(chatId);
      },
      (e: unknown) => console.warn("[chat] não deu para limpar:", e),
    );
  };

  if (arvore && !chat) {
    return (
      <div className="flex flex-1 flex-col items-center justify-center gap-3 p-8 text-center" data-testid="chat-sumiu">
        <p className="text-sm text-muted-foreground">{t("chat.gone")}</p>
        <button
          type="button"
          onClick={() => go({ kind: "nav", navId: "chat" })}
          className="rounded-md border border-border px-3 py-1.5 text-sm hover:bg-accent"
        >
          {t("chat.backToChat")}
        </button>
      </div>
    );
  }

  const titulo = chat?.title ?? "";
  return (
    <div className="relative flex h-full min-h-0 flex-1 flex-col" data-testid="pagina-do-chat" {...soltar.handlers}>
      <header className="flex shrink-0 items-center gap-2 border-b border-border px-6 py-2.5">
        <h1 className={`min-w-0 flex-1 truncate font-display text-lg ${titulo ? "" : "text-muted-foreground"}`} data-testid="titulo-do-chat">
          {titulo || t("chat.untitled")}
        </h1>
        <HoverCard title={t("chat.clear")} description={t("chat.card.clear")}>
          <button
            type="button"
            data-testid="limpar-chat"
            aria-label={t("chat.clear")}
            disabled={mensagens.length === 0 || rodando}
            onClick={() => setLimpando(true)}
            className="flex h-8 w-8 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-40"
          >
            <Eraser className="h-4 w-4" aria-hidden />
          </button>
        </HoverCard>
      </header>
      <div ref={lista} onScroll={aoRolar} className="min-h-0 flex-1 overflow-y-auto" data-testid="lista-do-chat">
        <div className="mx-auto flex w-full max-w-[48rem] flex-col gap-4 px-6 py-6">
          {mensagens.slice(inicio).map((m) => (
            <Mensagem key={m.id} m={m} onAbrirImagem={setAmpliada} />
          ))}
          {pendente && !guardadoDepois && (
            <BalaoDoUsuario
              pendente
              texto={pendente.texto}
              documentos={pendente.documentos}
              imagens={
                pendente.urls.length > 0 && (
                  <div className="flex flex-wrap justify-end gap-1.5">
                    {pendente.urls.map((u, i) => (
                      <BotaoDeImagem key={i} url={u} nome={t("chat.image")} onAbrir={setAmpliada} />
                    ))}
                  </div>
                )
              }
            />
          )}
          <RespostaAoVivo chatId={chatId} aoDesenhar={rolar} />
          {rodando && !temParcial && (
            <p role="status" className="flex items-center gap-2 text-sm text-muted-foreground" data-testid="fase-do-chat">
              <OrbitaDeEspera />
              {errorTextFrom(t, ["chat.phase.", "meetings.phase."], fase, "meetings.generating")}
            </p>
          )}
          {erro !== null && !rodando && (
            <p role="alert" className="text-sm text-danger" data-testid="erro-do-chat">
              {errorTextFrom(t, ["chat.errors.", "meetings.errors."], erro, "meetings.errors.unknown")}
            </p>
          )}
        </div>
      </div>
      <div className="mx-auto w-full max-w-[48rem] shrink-0 px-6 pb-4">
        <CaixaDoChat anexos={anexos} ocupado={rodando} onEnviar={enviar} fontes={fontes} onMudarFontes={mudarFontes} />
      </div>
      {soltar.soltando && <CamadaDeSoltar />}
      <ConfirmDialog
        open={limpando}
        onOpenChange={setLimpando}
        title={t("chat.clearTitle")}
        body={t("chat.clearBody")}
        cancelLabel={t("common.cancel")}
        confirmLabel={t("chat.clearConfirm")}
        onConfirm={limpar}
        destructive
      />
      <Dialog.Root open={ampliada !== null} onOpenChange={(aberto) => !aberto && setAmpliada(null)}>
        <Dialog.Portal>
          <Dialog.Overlay className="fixed inset-0 z-50 bg-black/70" />
          <Dialog.Content
            className="fixed left-1/2 top-1/2 z-50 w-[min(90vw,64rem)] -translate-x-1/2 -translate-y-1/2 outline-none"
            data-testid="imagem-ampliada"
            aria-describedby={undefined}
          >
            <Dialog.Title className="sr-only">{t("chat.image")}</Dialog.Title>
            {ampliada && <img src={ampliada} alt="" className="mx-auto max-h-[80vh] max-w-full object-contain" />}
          </Dialog.Content>
        </Dialog.Portal>
      </Dialog.Root>
    </div>
  );
}
