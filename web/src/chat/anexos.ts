// The attachments of a message being written: images shrunk and re-encoded here before they
// travel, documents turned into text by the core as soon as they are attached, within the
// per-message limits, every failure shown and never thrown.
import { FileCode, FileSpreadsheet, FileText, Presentation, type LucideIcon } from "lucide-react";
import { useCallback, useMemo, useRef, useState } from "react";
import { chatReadFile, type ArquivoLido } from "../generated/commands";

export const LIMITE_DE_IMAGENS = 6;
export const LIMITE_DE_DOCUMENTOS = 5;
/** Documents above this many bytes are refused before they are read. */
export const LIMITE_DO_DOCUMENTO = 20 * 1024 * 1024;
/** The longest side an image is sent with, in pixels. */
export const LADO_MAXIMO = 2048;
/** What a re-encoded image aims at, in bytes. */
export const ALVO_DE_BYTES = 2_500_000;
export const QUALIDADE_JPEG = 0.86;
export const TIPOS_DE_IMAGEM: readonly string[] = ["image/png", "image/jpeg", "image/webp", "image/gif"];
/** What the file picker offers. */
export const ACEITOS = [
  ...TIPOS_DE_IMAGEM,
  ...".docx .xlsx .pptx .pdf .txt .md .csv .tsv .json .xml .log .html .htm .css .js .mjs .cjs .jsx .ts .tsx .doc .xls .ppt".split(" "),
].join(",");

export interface ImagemPreparada {
  name: string;
  mime: string;
  /** The base64 part of `url`. */
  data: string;
  /** The data URL. */
  url: string;
}

export type EstadoDoDocumento = "lendo" | "pronto" | "erro";

export interface DocumentoAnexado {
  chave: string;
  name: string;
  size: number;
  estado: EstadoDoDocumento;
  lido: ArquivoLido | null;
  erro: string | null;
}

export function lerComoDataUrl(arquivo: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const leitor = new FileReader();
    leitor.onload = () => (typeof leitor.result === "string" ? resolve(leitor.result) : reject(new Error("sem resultado")));
    leitor.onerror = () => reject(leitor.error ?? new Error("leitura falhou"));
    leitor.readAsDataURL(arquivo);
  });
}

/** The type named in a data URL's header (default "image/png") and the base64 after its comma. */
export function partesDaDataUrl(url: string): { mime: string; data: string } {
  const virgula = url.indexOf(",");
  const cabeca = virgula < 0 ? "" : url.slice(0, virgula);
  const mime = /^data:([^;,]+)/.exec(cabeca)?.[1] || "image/png";
  return { mime, data: virgula < 0 ? "" : url.slice(virgula + 1) };
}

/** The name with its last extension replaced by ".jpg" (added when it has none). */
export function nomeJpg(nome: string): string {
  return /\.[\p{L}\p{N}_]+$/u.test(nome) ? nome.replace(/\.[\p{L}\p{N}_]+$/u, ".jpg") : `${nome}.jpg`;
}

/** A decoded image and the way to draw it again at another size. */
export interface ImagemDecodificada {
  largura: number;
  altura: number;
  /** The image drawn at that size and encoded in that type, as a data URL. */
  codificar: (largura: number, altura: number, mime: string, qualidade?: number) => string;
}

export type Decodificar = (url: string) => Promise<ImagemDecodificada>;

/** Decodes with the browser's image element and draws on a canvas. */
export const decodificarNoNavegador: Decodificar = (url) =>
  new Promise((resolve, reject) => {
    const img = new Image();
    img.onload = () =>
      resolve({
        largura: img.naturalWidth,
        altura: img.naturalHeight,
        codificar: (largura, altura, mime, qualidade) => {
          const canvas = document.createElement("canvas");
          canvas.width = largura;
          canvas.height = altura;
          const ctx = canvas.getContext("2d");
          if (!ctx) throw new Error("sem canvas");
          ctx.drawImage(img, 0, 0, largura, altura);
          return canvas.toDataURL(mime, qualidade);
        },
      });
    img.onerror = () => reject(new Error("imagem ilegível"));
    img.src = url;
  });

/**
 * An image as it is sent: a GIF, or one small enough in pixels and bytes, unchanged; else drawn
 * at most 2048 pixels on its longer side, kept a PNG when that fits the byte target, else a JPEG.
 * Null when it cannot be read.
 */
export async function prepararImagem(arquivo: File, decodificar: Decodificar = decodificarNoNavegador): Promise<ImagemPreparada | null> {
  try {
    const nome = arquivo.name || "imagem";
    const original = await lerComoDataUrl(arquivo);
    const pronta = (url: string, name: string): ImagemPreparada => ({ name, url, ...partesDaDataUrl(url) });
    if (arquivo.type === "image/gif") return pronta(original, nome);
    const img = await decodificar(original);
    const lado = Math.max(img.largura, img.altura);
    if (lado <= 0) return null;
    if (lado <= LADO_MAXIMO && arquivo.size <= ALVO_DE_BYTES) return pronta(original, nome);
    const escala = Math.min(1, LADO_MAXIMO / lado);
    const largura = Math.max(1, Math.round(img.largura * escala));
    const altura = Math.max(1, Math.round(img.altura * escala));
    if (arquivo.type === "image/png") {
      const png = img.codificar(largura, altura, "image/png");
      if (png.length * 0.75 <= ALVO_DE_BYTES) return pronta(png, nome);
    }
    return pronta(img.codificar(largura, altura, "image/jpeg", QUALIDADE_JPEG), nomeJpg(nome));
  } catch {
    return null;
  }
}

/** A size as people read it: "{n} B", "{x} KB" or "{x} MB", with at most one decimal in the language. */
export function tamanhoLegivel(bytes: number, idioma: string): string {
  const numero = (x: number) => new Intl.NumberFormat(idioma, { maximumFractionDigits: 1 }).format(x);
  if (bytes < 1024) return `${bytes} B`;
  if (bytes < 1024 * 1024) return `${numero(bytes / 1024)} KB`;
  return `${numero(bytes / (1024 * 1024))} MB`;
}

const PLANILHA = new Set(["xlsx", "xls", "csv", "tsv"]);
const APRESENTACAO = new Set(["pptx", "ppt"]);
const CODIGO = new Set(["html", "htm", "css", "js", "mjs", "cjs", "jsx", "ts", "tsx", "json", "xml"]);

/** A document's icon: by the kind the core read, else by the name's extension. */
export function iconeDoDocumento(nome: string, kind?: string | null): LucideIcon {
  if (kind) {
    if (kind === "excel") return FileSpreadsheet;
    if (kind === "powerpoint") return Presentation;
    if (kind === "codigo") return FileCode;
    return FileText;
  }
  const ext = /\.([^.]+)$/.exec(nome)?.[1]?.toLowerCase() ?? "";
  if (PLANILHA.has(ext)) return FileSpreadsheet;
  if (APRESENTACAO.has(ext)) return Presentation;
  if (CODIGO.has(ext)) return FileCode;
  return FileText;
}

function novaChave(): string {
  return globalThis.crypto?.randomUUID?.() ?? `${Date.now()}-${Math.random()}`;
}

export interface AnexosDaMensagem {
  lista: ImagemPreparada[];
  documentos: DocumentoAnexado[];
  aviso: string | null;
  /** The records of the documents read, in list order. */
  prontos: ArquivoLido[];
  /** Some document is still being read. */
  lendo: boolean;
  adicionar: (arquivos: Iterable<File>) => void;
  remover: (indice: number) => void;
  removerDocumento: (chave: string) => void;
  limpar: () => void;
}

/** Reads a document's text through the core; a rejection's code, else "arquivo_quebrado". */
async function lerDocumento(arquivo: File): Promise<{ lido: ArquivoLido } | { erro: string }> {
  if (arquivo.size > LIMITE_DO_DOCUMENTO) return { erro: "arquivo_grande" };
  let data: string;
  try {
    data = partesDaDataUrl(await lerComoDataUrl(arquivo)).data;
  } catch {
    return { erro: "arquivo_quebrado" };
  }
  try {
    return { lido: await chatReadFile({ name: arquivo.name || "arquivo", data }) };
  } catch (erro: unknown) {
    return { erro: typeof erro === "string" && erro !== "" ? erro : "arquivo_quebrado" };
  }
}

export function useAnexos(decodificar: Decodificar = decodificarNoNavegador): AnexosDaMensagem {
  const [lista, setLista] = useState<ImagemPreparada[]>([]);
  const [documentos, setDocumentos] = useState<DocumentoAnexado[]>([]);
  const [aviso, setAviso] = useState<string | null>(null);
  // The lists as the next change sees them: several additions may run before a render.
  const atuais = useRef({ lista, documentos });
  const mudarLista = useCallback((nova: ImagemPreparada[]) => {
    atuais.current.lista = nova;
    setLista(nova);
  }, []);
  const mudarDocumentos = useCallback((muda: (d: DocumentoAnexado[]) => DocumentoAnexado[]) => {
    atuais.current.documentos = muda(atuais.current.documentos);
    setDocumentos(atuais.current.documentos);
  }, []);

  const adicionar = useCallback(
    (arquivos: Iterable<File>) => {
      const todos = [...arquivos];
      if (todos.length === 0) return;
      setAviso(null);
      const imagens = todos.filter((f) => TIPOS_DE_IMAGEM.includes(f.type));
      const outros = todos.filter((f) => !TIPOS_DE_IMAGEM.includes(f.type));

      if (outros.length > 0) {
        const livres = Math.max(0, LIMITE_DE_DOCUMENTOS - atuais.current.documentos.length);
        if (outros.length > livres) setAviso("chat_too_many_files");
        const tomados = outros.slice(0, livres).map((arquivo) => ({ arquivo, chave: novaChave() }));
        mudarDocumentos((d) => [
          ...d,
          ...tomados.map(({ arquivo, chave }) => ({
            chave,
            name: arquivo.name || "arquivo",
            size: arquivo.size,
            estado: "lendo" as const,
            lido: null,
            erro: null,
          })),
        ]);
        for (const { arquivo, chave } of tomados) {
          void lerDocumento(arquivo).then((r) =>
            // A document removed while it was read is gone from the list: its result is dropped.
            mudarDocumentos((d) =>
              d.map((x) =>
                x.chave !== chave ? x : "lido" in r ? { ...x, estado: "pronto", lido: r.lido } : { ...x, estado: "erro", erro: r.erro },
              ),
            ),
          );
        }
      }

      if (imagens.length > 0) {
        void Promise.all(imagens.map((f) => prepararImagem(f, decodificar))).then((prontas) => {
          const boas = prontas.filter((p): p is ImagemPreparada => p !== null);
          if (boas.length < imagens.length) setAviso("chat_image_type");
          const junta = [...atuais.current.lista, ...boas];
          if (junta.length > LIMITE_DE_IMAGENS) setAviso("chat_too_many_images");
          mudarLista(junta.slice(0, LIMITE_DE_IMAGENS));
        });
      }
    },
    [decodificar, mudarDocumentos, mudarLista],
  );

  const remover = useCallback(
    (indice: number) => {
      setAviso(null);
      mudarLista(atuais.current.lista.filter((_, i) => i !== indice));
    },
    [mudarLista],
  );
  const removerDocumento = useCallback(
    (chave: string) => {
      setAviso(null);
      mudarDocumentos((d) => d.filter((x) => x.chave !== chave));
    },
    [mudarDocumentos],
  );
  const limpar = useCallback(() => {
    setAviso(null);
    mudarLista([]);
    mudarDocumentos(() => []);
  }, [mudarDocumentos, mudarLista]);

  const prontos = useMemo(() => documentos.flatMap((d) => (d.estado === "pronto" && d.lido ? [d.lido] : [])), [documentos]);
  const lendo = documentos.some((d) => d.estado === "lendo");
  return { lista, documentos, aviso, prontos, lendo, adicionar, remover, removerDocumento, limpar };
}

/** Whether a message can be sent: not busy, no document being read, and something to send. */
export function podeEnviar(texto: string, anexos: Pick<AnexosDaMensagem, "lista" | "documentos" | "lendo">, ocupado: boolean): boolean {
  if (ocupado || anexos.lendo) return false;
  return texto.trim() !== "" || anexos.lista.length > 0 || anexos.documentos.some((d) => d.estado === "pronto");
}
