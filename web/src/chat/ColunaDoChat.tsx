// The chat module's side column: the shared folder column set up for chats, the most recently
// used chat first in each folder, and a spinner beside every chat whose answer is streaming.
import { Loader2, MessageSquare } from "lucide-react";
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  chatCreate,
  chatDelete,
  chatFolderCreate,
  chatFolderDelete,
  chatFolderMove,
  chatFolderRename,
  chatMove,
  chatRename,
  chatSearch,
  type NoteItem,
} from "../generated/commands";
import { FolderTree, type TreeActions } from "../folderTree/FolderTree";
import { ColumnButtons } from "../folderTree/ColumnButtons";
import { SideColumn } from "../folderTree/SideColumn";
import { SectionLabel } from "../folderTree/SectionLabel";
import { useRouter } from "../shell/router";
import { useRespondendo } from "./fluxo";
import { useArvoreDoChat } from "./useArvoreDoChat";

export const CHAVE_DAS_ABERTAS = "zel.chat.open";
export const MIME_DO_CHAT = "application/x-zel-chat";

const acoes: TreeActions = {
  createFolder: (parentId, name) => chatFolderCreate({ parentId, name }),
  renameFolder: (id, name) => chatFolderRename({ id, name }),
  moveFolder: (id, parentId) => chatFolderMove({ id, parentId }),
  deleteFolder: (id) => chatFolderDelete({ id }),
  renameItem: (id, title) => chatRename({ id, title }),
  moveItem: (id, folderId) => chatMove({ id, folderId }),
  deleteItem: (id) => chatDelete({ id }),
};
const buscar = (text: string) => chatSearch({ text });

export function ColunaDoChat() {
  const { t } = useTranslation();
  const { route, go } = useRouter();
  const arvore = useArvoreDoChat();
  const respondendo = useRespondendo();
  const [pedidoDeNovaPasta, setPedido] = useState(0);
  const itemAberto = route.kind === "chat" ? route.chatId : null;

  const criar = useCallback(
    (folderId: string | null) =>
      chatCreate({ folderId }).then(
        (chatId) => go({ kind: "chat", chatId }),
        (erro: unknown) => console.warn("[chat] conversa não foi criada:", erro),
      ),
    [go],
  );
  const abrir = useCallback((chatId: string) => go({ kind: "chat", chatId }), [go]);
  const marca = useCallback(
    (item: NoteItem) =>
      respondendo(item.id) ? (
        <Loader2
          role="img"
          aria-label={t("chat.answering")}
          data-testid="respondendo"
          className="h-3.5 w-3.5 shrink-0 animate-spin text-muted-foreground motion-reduce:animate-none"
        />
      ) : null,
    [respondendo, t],
  );

  return (
    <SideColumn
      ns="chat"
      tree={arvore}
      search={buscar}
      openItem={itemAberto}
      onOpen={abrir}
      icon={MessageSquare}
      buttons={<ColumnButtons ns="chat" onNew={() => void criar(null)} onNewFolder={() => setPedido((n) => n + 1)} />}
    >
      <FolderTree
        ns="chat"
        tree={arvore}
        openItem={itemAberto}
        onOpen={abrir}
        onNewItem={(folderId) => void criar(folderId)}
        onOpenDeleted={() => go({ kind: "nav", navId: "chat" })}
        actions={acoes}
        itemIcon={MessageSquare}
        keepsItemsOnFolderDelete={false}
        itemBadge={marca}
        openFoldersKey={CHAVE_DAS_ABERTAS}
        mime={MIME_DO_CHAT}
        label={<SectionLabel title={t("chat.section")} count={arvore?.itemById.size} />}
        newFolderRequest={pedidoDeNovaPasta}
      />
    </SideColumn>
  );
}
