// What the chat screens keep at module level for the page's life: the first message the home
// queues for a chat it has just created, and the images of stored messages once fetched.
import { chatImage, type ArquivoLido } from "../generated/commands";
import type { ImagemPreparada } from "./anexos";

export interface PrimeiraMensagem {
  texto: string;
  imagens: ImagemPreparada[];
  documentos: ArquivoLido[];
}

const primeiras = new Map<string, PrimeiraMensagem>();

export function enfileirar(chatId: string, mensagem: PrimeiraMensagem): void {
  primeiras.set(chatId, mensagem);
}

/** The chat's queued first message, taken once. */
export function tomarPrimeira(chatId: string): PrimeiraMensagem | null {
  const m = primeiras.get(chatId) ?? null;
  primeiras.delete(chatId);
  return m;
}

const imagens = new Map<number, string>();
const pedidas = new Map<number, Promise<string>>();

/** An image already fetched, or undefined. */
export function imagemGuardada(id: number): string | undefined {
  return imagens.get(id);
}

/** An image's data URL, fetched once however many ask for it; a failed fetch may be asked again. */
export function buscarImagem(id: number): Promise<string> {
  const pronta = imagens.get(id);
  if (pronta !== undefined) return Promise.resolve(pronta);
  let pedido = pedidas.get(id);
  if (!pedido) {
    pedido = chatImage({ id }).then(
      (url) => {
        imagens.set(id, url);
        pedidas.delete(id);
        return url;
      },
      (erro: unknown) => {
        pedidas.delete(id);
        throw erro;
      },
    );
    pedidas.set(id, pedido);
  }
  return pedido;
}

/** For tests: forgets the queue and the fetched images. */
export function reiniciarFila(): void {
  primeiras.clear();
  imagens.clear();
  pedidas.clear();
}
