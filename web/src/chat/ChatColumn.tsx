// The chat module's side column: the shared folder column set up for chats, the most recently
// used chat first in each folder, and a spinner beside every chat whose answer is streaming.
import { Loader2, MessageSquare } from "lucide-react";
import { useCallback, useEffect, useState } from "react";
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
import { afterNextPaint } from "../lib/afterPaint";
import { chatCode } from "./screens";
import { useRouter } from "../shell/router";
import { useAnswering } from "./stream";
import { useChatTree } from "./useChatTree";

export const OPEN_FOLDERS_KEY = "zel.chat.open";
export const CHAT_MIME = "application/x-zel-chat";

const actions: TreeActions = {
  createFolder: (parentId, name) => chatFolderCreate({ parentId, name }),
  renameFolder: (id, name) => chatFolderRename({ id, name }),
  moveFolder: (id, parentId) => chatFolderMove({ id, parentId }),
  deleteFolder: (id) => chatFolderDelete({ id }),
  renameItem: (id, title) => chatRename({ id, title }),
  moveItem: (id, folderId) => chatMove({ id, folderId }),
  deleteItem: (id) => chatDelete({ id }),
};
const search = (text: string) => chatSearch({ text });

export function ChatColumn() {
  const { t } = useTranslation();
  const { route, go, activeModule } = useRouter();
  const tree = useChatTree();
  const answering = useAnswering();
  const [newFolderRequests, setNewFolderRequests] = useState(0);
  const openItem = route.kind === "chat" ? route.chatId : null;
  // The module's screens never wait for their code: its home's loads once the shell is on
  // screen (this column is there, hidden, from the start), a chat page's once the module shows.
  useEffect(() => afterNextPaint(() => void chatCode.home()), []);
  useEffect(() => (activeModule === "chat" ? afterNextPaint(() => void chatCode.chat()) : undefined), [activeModule]);

  const create = useCallback(
    (folderId: string | null) =>
      chatCreate({ folderId }).then(
        (chatId) => go({ kind: "chat", chatId }),
        (error: unknown) => console.warn("[chat] conversa não foi criada:", error),
      ),
    [go],
  );
  const open = useCallback((chatId: string) => go({ kind: "chat", chatId }), [go]);
  const mark = useCallback(
    (item: NoteItem) =>
      answering(item.id) ? (
        <Loader2
          role="img"
          aria-label={t("chat.answering")}
          data-testid="respondendo"
          className="h-3.5 w-3.5 shrink-0 animate-spin text-muted-foreground motion-reduce:animate-none"
        />
      ) : null,
    [answering, t],
  );

  return (
    <SideColumn
      ns="chat"
      tree={tree}
      search={search}
      openItem={openItem}
      onOpen={open}
      icon={MessageSquare}
      buttons={<ColumnButtons ns="chat" onNew={() => void create(null)} onNewFolder={() => setNewFolderRequests((n) => n + 1)} />}
    >
      <FolderTree
        ns="chat"
        tree={tree}
        openItem={openItem}
        onOpen={open}
        onNewItem={(folderId) => void create(folderId)}
        onOpenDeleted={() => go({ kind: "nav", navId: "chat" })}
        actions={actions}
        itemIcon={MessageSquare}
        keepsItemsOnFolderDelete={false}
        itemBadge={mark}
        openFoldersKey={OPEN_FOLDERS_KEY}
        mime={CHAT_MIME}
        label={<SectionLabel title={t("chat.section")} count={tree?.itemById.size} />}
        newFolderRequest={newFolderRequests}
      />
    </SideColumn>
  );
}
