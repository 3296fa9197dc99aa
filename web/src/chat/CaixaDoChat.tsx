// The box in which a chat message is written: text that grows with its content, images and
// documents attached (picked, pasted or dropped), dictation, the sources the AI searches, and
// the send button. The home and the chat page each own one and decide what sending does.
import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { ArrowUp, Library, Loader2, Mic, Paperclip, Square, X } from "lucide-react";
import {
  useCallback,
  useEffect,
  useLayoutEffect,
  useRef,
  useState,
  type ClipboardEvent,
  type DragEvent,
  type KeyboardEvent,
} from "react";
import { useTranslation } from "react-i18next";
import type { ArquivoLido } from "../generated/commands";
import { errorTextFrom } from "../i18n/errors";
import { HoverCard } from "../ui/HoverCard";
import { MenuCheckItem, MenuContent, MenuLabel, MenuRoot, MenuSeparator, MenuTrigger } from "../ui/Menu";
import {
  ACEITOS,
  LIMITE_DE_DOCUMENTOS,
  LIMITE_DE_IMAGENS,
  iconeDoDocumento,
  podeEnviar,
  tamanhoLegivel,
  type AnexosDaMensagem,
  type DocumentoAnexado,
  type ImagemPreparada,
} from "./anexos";
import { juntarDitado, useDitado } from "./ditado";
import { alternarFonte, TIPOS_DE_FONTE, type TipoDeFonte } from "./fontes";

/** The tallest the text box grows before it scrolls, in pixels. */
export const ALTURA_MAXIMA_DA_CAIXA = 220;

export type Enviar = (texto: string, imagens: ImagemPreparada[], documentos: ArquivoLido[]) => void;

// ---- the drop zone ----

function levaArquivos(e: DragEvent): boolean {
  return [...(e.dataTransfer?.types ?? [])].includes("Files");
}

/** Drag handlers for a page's container, and whether files are being dragged over it. */
export function useSoltar(adicionar: (arquivos: Iterable<File>) => void) {
  const [soltando, setSoltando] = useState(false);
  const profundidade = useRef(0);
  const handlers = {
    onDragEnter: (e: DragEvent) => {
      if (!levaArquivos(e)) return;
      e.preventDefault();
      profundidade.current++;
      setSoltando(true);
    },
    onDragOver: (e: DragEvent) => {
      if (!levaArquivos(e)) return;
      e.preventDefault();
      e.dataTransfer.dropEffect = "copy";
    },
    onDragLeave: (e: DragEvent) => {
      if (!levaArquivos(e)) return;
      profundidade.current = Math.max(0, profundidade.current - 1);
      if (profundidade.current === 0) setSoltando(false);
    },
    onDrop: (e: DragEvent) => {
      if (!levaArquivos(e)) return;
      e.preventDefault();
      profundidade.current = 0;
      setSoltando(false);
      adicionar([...e.dataTransfer.files]);
    },
  };
  return { handlers, soltando };
}

export function CamadaDeSoltar() {
  const { t } = useTranslation();
  return (
    <div
      className="pointer-events-none absolute inset-3 z-20 flex items-center justify-center rounded-xl border-2 border-dashed border-primary bg-background/85 text-sm font-medium text-primary"
      data-testid="camada-de-soltar"
    >
      {t("chat.dropImage")}
    </div>
  );
}

// ---- sources menu ----

export function MenuDeFontes({ fontes, onMudar }: { fontes: readonly TipoDeFonte[]; onMudar: (fontes: TipoDeFonte[]) => void }) {
  const { t } = useTranslation();
  const n = fontes.length;
  return (
    <MenuRoot>
      <HoverCard title={n > 0 ? t("chat.searchOn", { count: n }) : t("chat.searchMenu")} description={t("chat.card.search")} side="top">
        <MenuTrigger asChild>
          <button
            type="button"
            data-testid="menu-de-fontes"
            aria-label={n > 0 ? t("chat.searchOn", { count: n }) : t("chat.searchMenu")}
            className={`relative flex h-8 w-8 items-center justify-center rounded-md focus-visible:outline-none focus-visible:ring-2 focus-visible:ring-ring ${
              n > 0 ? "bg-primary/10 text-primary" : "text-muted-foreground hover:bg-accent hover:text-foreground"
            }`}
          >
            <Library className="h-4 w-4" aria-hidden />
            {n > 0 && (
              <span
                data-testid="contagem-de-fontes"
                className="absolute -right-1 -top-1 flex h-4 min-w-4 items-center justify-center rounded-full bg-primary px-1 text-[10px] font-semibold text-primary-foreground"
              >
                {n}
              </span>
            )}
          </button>
        </MenuTrigger>
      </HoverCard>
      <MenuContent side="top" align="start">
        <MenuLabel>{t("chat.searchIn")}</MenuLabel>
        {TIPOS_DE_FONTE.map((tipo) => (
          <MenuCheckItem
            key={tipo}
            checked={fontes.includes(tipo)}
            onSelect={(e) => {
              // The menu stays open so several kinds can be checked in a row.
              e?.preventDefault();
              onMudar(alternarFonte(fontes, tipo));
            }}
          >
            <span data-testid="fonte" data-tipo={tipo}>
              {t(`chat.sourceKind.${tipo}`)}
            </span>
          </MenuCheckItem>
        ))}
        <MenuSeparator />
        <DropdownMenu.Label className="max-w-[16rem] px-2 py-1.5 text-xs text-muted-foreground">{t("chat.searchHint")}</DropdownMenu.Label>
      </MenuContent>
    </MenuRoot>
  );
}

// ---- attachment chips ----

function ChipDoDocumento({ doc, onRemover }: { doc: DocumentoAnexado; onRemover: () => void }) {
  const { t, i18n } = useTranslation();
  const Icone = iconeDoDocumento(doc.name, doc.lido?.kind);
  const tamanho = tamanhoLegivel(doc.size, i18n.language);
  const linha =
    doc.estado === "lendo"
      ? t("chat.fileReading")
      : doc.estado === "erro"
        ? errorTextFrom(t, ["chat.fileErrorShort."], doc.erro ?? "", "chat.fileErrorShort.arquivo_quebrado")
        : doc.lido?.cut
          ? t("chat.fileCut", { size: tamanho })
          : tamanho;
  return (
    <div
      data-testid="chip-de-documento"
      data-estado={doc.estado}
      className={`relative flex h-16 w-60 shrink-0 items-center gap-2 rounded-lg border bg-background px-2 ${
        doc.estado === "erro" ? "border-destructive" : "border-border"
      }`}
    >
      {doc.estado === "lendo" ? (
        <Loader2 className="h-6 w-6 shrink-0 animate-spin text-muted-foreground motion-reduce:animate-none" aria-hidden />
      ) : (
        <Icone className="h-6 w-6 shrink-0 text-muted-foreground" aria-hidden />
      )}
      <span className="min-w-0 flex-1">
        <span className="block truncate text-sm">{doc.name}</span>
        <span className={`block truncate text-xs ${doc.estado === "erro" ? "text-danger" : "text-muted-foreground"}`} data-testid="linha-do-documento">
          {linha}
        </span>
      </span>
      <HoverCard title={t("chat.removeFile")} description={t("chat.card.removeFile")}>
        <button
          type="button"
          aria-label={t("chat.removeFile")}
          onClick={onRemover}
          className="absolute -right-1.5 -top-1.5 rounded-full border border-border bg-background p-0.5 text-muted-foreground hover:text-foreground"
        >
          <X className="h-3 w-3" aria-hidden />
        </button>
      </HoverCard>
    </div>
  );
}

// ---- the composer ----

export function CaixaDoChat({
  anexos,
  ocupado,
  onEnviar,
  fontes,
  onMudarFontes,
  focar = false,
}: {
  anexos: AnexosDaMensagem;
  /** The chat's answer is streaming. */
  ocupado: boolean;
  onEnviar: Enviar;
  fontes: readonly TipoDeFonte[];
  onMudarFontes: (fontes: TipoDeFonte[]) => void;
  focar?: boolean;
}) {
  const { t, i18n } = useTranslation();
  const [texto, setTexto] = useState("");
  const caixa = useRef<HTMLTextAreaElement>(null);
  const seletor = useRef<HTMLInputElement>(null);
  const ditado = useDitado();
  const base = useRef("");
  const enviarAoFim = useRef(false);
  const mostrado = ditado.ativo ? juntarDitado(base.current, ditado.texto) : texto;

  useEffect(() => {
    if (focar) caixa.current?.focus();
  }, [focar]);

  // The box grows with its text up to its tallest, then scrolls.
  useLayoutEffect(() => {
    const el = caixa.current;
    if (!el) return;
    el.style.height = "auto";
    el.style.height = `${Math.min(el.scrollHeight, ALTURA_MAXIMA_DA_CAIXA)}px`;
  }, [mostrado]);

  const enviar = useCallback(
    (oQue: string) => {
      if (!podeEnviar(oQue, anexos, ocupado)) return;
      onEnviar(oQue.trim(), anexos.lista, anexos.prontos);
      setTexto("");
      anexos.limpar();
    },
    [anexos, ocupado, onEnviar],
  );

  // A dictation that ended leaves its text in the box, and sends it when send was asked for.
  const estadoAntes = useRef(ditado.estado);
  useEffect(() => {
    const antes = estadoAntes.current;
    estadoAntes.current = ditado.estado;
    if (antes === "parado" || ditado.estado !== "parado") return;
    const junto = juntarDitado(base.current, ditado.texto);
    setTexto(junto);
    caixa.current?.focus();
    if (enviarAoFim.current) {
      enviarAoFim.current = false;
      enviar(junto);
    }
  }, [ditado.estado, ditado.texto, enviar]);

  const pedirEnvio = () => {
    if (ditado.ativo) {
      if (ocupado || ditado.estado !== "ouvindo") return;
      enviarAoFim.current = true;
      ditado.parar();
      return;
    }
    enviar(texto);
  };

  const aoTeclar = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (e.key === "Escape" && ditado.ativo) {
      e.preventDefault();
      ditado.parar();
      return;
    }
    if (e.key === "Enter" && !e.shiftKey && !e.nativeEvent.isComposing) {
      e.preventDefault();
      pedirEnvio();
    }
  };

  const aoColar = (e: ClipboardEvent<HTMLTextAreaElement>) => {
    const arquivos = [...(e.clipboardData?.files ?? [])];
    if (arquivos.length === 0) return;
    e.preventDefault();
    anexos.adicionar(arquivos);
  };

  const alternarDitado = () => {
    if (ditado.ativo) {
      ditado.parar();
      return;
    }
    base.current = texto;
    enviarAoFim.current = false;
    caixa.current?.focus();
    ditado.comecar(i18n.language);
  };

  const cheio = anexos.lista.length >= LIMITE_DE_IMAGENS && anexos.documentos.length >= LIMITE_DE_DOCUMENTOS;
  const podeMandar = ditado.ativo ? !ocupado && ditado.estado === "ouvindo" : podeEnviar(texto, anexos, ocupado);
  const falhos = anexos.documentos.filter((d) => d.estado === "erro");
  const halo = 1 + Math.min(1, ditado.nivel * 3) * 0.45;

  return (
    <div className="flex flex-col gap-1.5" data-testid="caixa-do-chat">
      <div className="flex flex-col gap-2 rounded-2xl border border-border bg-card p-2 shadow-sm focus-within:ring-2 focus-within:ring-ring">
        {(anexos.lista.length > 0 || anexos.documentos.length > 0) && (
          <div className="flex gap-2 overflow-x-auto pb-1 pt-1.5" data-testid="anexos">
            {anexos.documentos.map((d) => (
              <ChipDoDocumento key={d.chave} doc={d} onRemover={() => anexos.removerDocumento(d.chave)} />
            ))}
            {anexos.lista.map((img, i) => (
              <div key={`${i}:${img.name}`} className="relative h-16 w-16 shrink-0" data-testid="miniatura">
                <img src={img.url} alt={img.name} className="h-16 w-16 rounded-lg border border-border object-cover" />
                <HoverCard title={t("chat.removeImage")} description={t("chat.card.removeImage")}>
                  <button
                    type="button"
                    aria-label={t("chat.removeImage")}
                    onClick={() => anexos.remover(i)}
                    className="absolute -right-1.5 -top-1.5 rounded-full border border-border bg-background p-0.5 text-muted-foreground hover:text-foreground"
                  >
                    <X className="h-3 w-3" aria-hidden />
                  </button>
                </HoverCard>
              </div>
            ))}
          </div>
        )}
        <textarea
          ref={caixa}
          data-testid="texto-do-chat"
          rows={1}
          value={mostrado}
          readOnly={ditado.ativo}
          onChange={(e) => setTexto(e.target.value)}
          onKeyDown={aoTeclar}
          onPaste={aoColar}
          placeholder={ditado.ativo ? t("chat.dictation.listening") : t("chat.placeholder")}
          aria-label={t("chat.placeholder")}
          className="max-h-[220px] min-h-[2.5rem] w-full resize-none overflow-y-auto bg-transparent px-2 py-1.5 text-sm outline-none placeholder:text-muted-foreground"
        />
        <div className="flex items-center gap-1">
          <HoverCard title={t("chat.attachFile")} description={t("chat.card.attach")} side="top">
            <button
              type="button"
              data-testid="anexar"
              aria-label={t("chat.attachFile")}
              disabled={cheio}
              onClick={() => seletor.current?.click()}
              className="flex h-8 w-8 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-50"
            >
              <Paperclip className="h-4 w-4" aria-hidden />
            </button>
          </HoverCard>
          <input
            ref={seletor}
            type="file"
            multiple
            accept={ACEITOS}
            hidden
            data-testid="seletor-de-arquivos"
            onChange={(e) => {
              anexos.adicionar([...(e.target.files ?? [])]);
              // Reset, so the same file can be chosen again.
              e.target.value = "";
            }}
          />
          <HoverCard
            title={ditado.ativo ? t("chat.dictation.stop") : t("chat.dictation.start")}
            description={ditado.ativo ? t("chat.card.dictationStop") : t("chat.card.dictationStart")}
            side="top"
          >
            <button
              type="button"
              data-testid="ditar"
              data-estado={ditado.estado}
              aria-label={ditado.ativo ? t("chat.dictation.stop") : t("chat.dictation.start")}
              disabled={ditado.estado === "terminando"}
              onClick={alternarDitado}
              className="relative flex h-8 w-8 items-center justify-center rounded-md text-muted-foreground hover:bg-accent hover:text-foreground disabled:opacity-50"
            >
              {ditado.estado === "parado" ? (
                <Mic className="h-4 w-4" aria-hidden />
              ) : ditado.estado === "abrindo" ? (
                <Loader2 className="h-4 w-4 animate-spin motion-reduce:animate-none" aria-hidden />
              ) : (
                <>
                  <span
                    aria-hidden
                    data-testid="halo"
                    className="absolute inset-1 rounded-full bg-red-500/30 transition-transform duration-100"
                    style={{ transform: `scale(${halo})` }}
                  />
                  <Square className="relative h-3.5 w-3.5 fill-red-600 text-red-600" aria-hidden />
                </>
              )}
            </button>
          </HoverCard>
          <span className="mx-0.5 h-5 w-px bg-border" aria-hidden />
          <MenuDeFontes fontes={fontes} onMudar={onMudarFontes} />
          <span className="flex-1" />
          <HoverCard title={t("chat.send")} description={t("chat.card.send")} side="top">
            <button
              type="button"
              data-testid="enviar"
              aria-label={t("chat.send")}
              disabled={!podeMandar}
              onClick={pedirEnvio}
              className="flex h-8 w-8 items-center justify-center rounded-full bg-primary text-primary-foreground hover:bg-primary/90 disabled:cursor-not-allowed disabled:opacity-40"
            >
              <ArrowUp className="h-4 w-4" aria-hidden />
            </button>
          </HoverCard>
        </div>
      </div>
      <div className="flex flex-col gap-0.5 px-2 text-xs" data-testid="linhas-da-caixa" aria-live="polite">
        {ditado.ativo && <p className="text-muted-foreground">{t(`chat.dictation.${ditado.estado}`)}</p>}
        {!ditado.ativo && ditado.aviso && (
          <p className={ditado.aviso.tipo === "erro" ? "text-danger" : "text-muted-foreground"} data-testid="aviso-do-ditado">
            {ditado.aviso.tipo === "erro"
              ? errorTextFrom(t, ["chat.dictation.errors."], ditado.aviso.codigo, "chat.dictation.errors.dictation_failed")
              : t(`chat.dictation.ended.${ditado.aviso.codigo}`)}
          </p>
        )}
        {anexos.aviso && (
          <p className="text-danger" data-testid="aviso-dos-anexos">
            {errorTextFrom(t, ["chat.errors."], anexos.aviso, "chat.errors.arquivo_quebrado")}
          </p>
        )}
        {falhos.length > 0 && (
          <ul className="text-danger" data-testid="documentos-falhos">
            {falhos.map((d) => (
              <li key={d.chave}>{`${d.name}: ${errorTextFrom(t, ["chat.errors."], d.erro ?? "", "chat.errors.arquivo_quebrado")}`}</li>
            ))}
          </ul>
        )}
      </div>
    </div>
  );
}
