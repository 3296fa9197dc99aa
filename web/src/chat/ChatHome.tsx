// The Chat home: a welcome and the composer. Sending creates the chat, hands it the chosen
// sources and the message, and opens it; its page sends the message.
import { MessagesSquare } from "lucide-react";
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { chatCreate, type ExtractedText } from "../generated/commands";
import { useRouter } from "../shell/router";
import { useAttachments, type PreparedImage } from "./attachments";
import { ChatComposer, DropOverlay, useFileDrop } from "./ChatComposer";
import { queueFirstMessage } from "./queue";
import { sourcesOf, storeSources, type SourceKind } from "./sources";

export function ChatHome() {
  const { t } = useTranslation();
  const { go } = useRouter();
  const attachments = useAttachments();
  const drop = useFileDrop(attachments.add);
  const [sources, setSources] = useState<SourceKind[]>(() => sourcesOf(null));
  const changeSources = useCallback((novas: SourceKind[]) => {
    setSources(novas);
    storeSources(null, novas);
  }, []);
  const send = useCallback(
    (text: string, images: PreparedImage[], documents: ExtractedText[]) => {
      chatCreate({ folderId: null }).then(
        (chatId) => {
          storeSources(chatId, sources);
          queueFirstMessage(chatId, { text, images, documents });
          go({ kind: "chat", chatId });
        },
        (error: unknown) => console.warn("[chat] conversa não foi criada:", error),
      );
    },
    [sources, go],
  );
  return (
    <div className="relative flex h-full min-h-0 flex-1 flex-col items-center justify-center px-6 py-10" data-testid="inicio-do-chat" {...drop.handlers}>
      <div className="flex w-full max-w-[42rem] flex-col items-center gap-5">
        <span className="flex h-12 w-12 items-center justify-center rounded-2xl bg-primary/10 text-primary">
          <MessagesSquare className="h-6 w-6" aria-hidden />
        </span>
        <h1 className="font-display text-2xl font-semibold">{t("chat.welcome")}</h1>
        <div className="w-full">
          <ChatComposer attachments={attachments} busy={false} onSend={send} sources={sources} onSourcesChange={changeSources} autoFocus />
        </div>
      </div>
      {drop.dragging && <DropOverlay />}
    </div>
  );
}
