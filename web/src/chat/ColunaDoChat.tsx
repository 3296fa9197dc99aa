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
import { ArvoreDePastas, type AcoesDaArvore } from "../folderTree/ArvoreDePastas";
import { BotoesDaColuna } from "../folderTree/BotoesDaColuna";
import { ColunaLateral } from "../folderTree/ColunaLateral";
import { RotuloDeSecao } from "../folderTree/RotuloDeSecao";
import { useRouter } from "../shell/router";
import { useRespondendo } from "./fluxo";
import { useArvoreDoChat } from "./useArvoreDoChat";

export const CHAVE_DAS_ABERTAS = "zel.chat.open";
export const MIME_DO_CHAT = "application/x-zel-chat";

const acoes: AcoesDaArvore = {
  criarPasta: (parentId, name) => chatFolderCreate({ parentId, name }),
  renomearPasta: (id, name) => chatFolderRename({ id, name }),
  moverPasta: (id, parentId) => chatFolderMove({ id, parentId }),
  apagarPasta: (id) => chatFolderDelete({ id }),
  renomearItem: (id, title) => chatRename({ id, title }),
  moverItem: (id, folderId) => chatMove({ id, folderId }),
  apagarItem: (id) => chatDelete({ id }),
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
    <ColunaLateral
      ns="chat"
      arvore={arvore}
      buscar={buscar}
      itemAberto={itemAberto}
      onAbrir={abrir}
      icone={MessageSquare}
      acoes={<BotoesDaColuna ns="chat" onNovo={() => void criar(null)} onNovaPasta={() => setPedido((n) => n + 1)} />}
    >
      <ArvoreDePastas
        ns="chat"
        arvore={arvore}
        itemAberto={itemAberto}
        onAbrir={abrir}
        onNovoItem={(folderId) => void criar(folderId)}
        onAbertoApagado={() => go({ kind: "nav", navId: "chat" })}
        acoes={acoes}
        iconeDoItem={MessageSquare}
        pastaSoltaAoApagar={false}
        marcaDoItem={marca}
        chaveDasAbertas={CHAVE_DAS_ABERTAS}
        mime={MIME_DO_CHAT}
        rotulo={<RotuloDeSecao titulo={t("chat.section")} contagem={arvore?.itemPorId.size} />}
        pedidoDeNovaPasta={pedidoDeNovaPasta}
      />
    </ColunaLateral>
  );
}
