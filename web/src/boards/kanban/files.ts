// A kanban's file store as its cards use it: attachments stored, covers read and the files of
// deleted cards and attachments deleted (failures only logged).
import { errorCode } from "../../i18n/errors";
import type { FileStore } from "../../noteEditor/sources";
import type { ContextoDoPainel } from "./CardPanel";

export type ArquivosDoKanban = Required<Pick<ContextoDoPainel, "guardarArquivo" | "lerArquivo" | "apagarArquivos">>;

export function arquivosDoKanban(loja: FileStore): ArquivosDoKanban {
  return {
    guardarArquivo: async (id, dataUrl) => {
      try {
        await loja.enviar(id, dataUrl);
        return null;
      } catch (e) {
        console.warn("[kanban] anexo não foi guardado:", e);
        return errorCode(e) ?? "unknown";
      }
    },
    lerArquivo: async (id) => {
      try {
        return (await loja.baixar(id))?.dataUrl ?? null;
      } catch (e) {
        console.warn("[kanban] capa não veio:", e);
        return null;
      }
    },
    apagarArquivos: (ids) => {
      for (const id of ids) loja.apagar(id).catch((e: unknown) => console.warn("[kanban] arquivo do cartão não foi apagado:", e));
    },
  };
}
