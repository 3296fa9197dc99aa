// A kanban's file store as its cards use it: attachments stored, covers read and the files of
// deleted cards and attachments deleted (failures only logged).
import { errorCode } from "../../i18n/errors";
import type { FileStore } from "../../noteEditor/sources";
import type { Kanban } from "./document";
import type { PanelContext } from "./panelContext";

export type KanbanFiles = Required<Pick<PanelContext, "storeFile" | "readFile" | "deleteFiles">>;

export function kanbanFiles(store: FileStore): KanbanFiles {
  return {
    storeFile: async (id, dataUrl) => {
      try {
        await store.upload(id, dataUrl);
        return null;
      } catch (e) {
        console.warn("[kanban] anexo não foi guardado:", e);
        return errorCode(e) ?? "unknown";
      }
    },
    readFile: async (id) => {
      try {
        return (await store.download(id))?.dataUrl ?? null;
      } catch (e) {
        console.warn("[kanban] capa não veio:", e);
        return null;
      }
    },
    deleteFiles: (ids) => {
      for (const id of ids) store.delete(id).catch((e: unknown) => console.warn("[kanban] arquivo do cartão não foi apagado:", e));
    },
  };
}

/** Deletes a card and its attachments' files. */
export function deleteCardAndFiles(kanban: Kanban, cardId: string, context?: Pick<PanelContext, "deleteFiles">): void {
  const attachmentIds = kanban.deleteCard(cardId);
  if (attachmentIds.length > 0) context?.deleteFiles?.(attachmentIds);
}
