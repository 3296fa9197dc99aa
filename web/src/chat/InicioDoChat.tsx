// The Chat home: a welcome and the composer. Sending creates the chat, hands it the chosen
// sources and the message, and opens it; its page sends the message.
import { MessagesSquare } from "lucide-react";
import { useCallback, useState } from "react";
import { useTranslation } from "react-i18next";
import { chatCreate, type ArquivoLido } from "../generated/commands";
import { useRouter } from "../shell/router";
import { useAnexos, type ImagemPreparada } from "./anexos";
import { CaixaDoChat, CamadaDeSoltar, useSoltar } from "./CaixaDoChat";
import { enfileirar } from "./fila";
import { fontesDe, guardarFontes, type TipoDeFonte } from "./fontes";

export function InicioDoChat() {
  const { t } = useTranslation();
  const { go } = useRouter();
  const anexos = useAnexos();
  const soltar = useSoltar(anexos.adicionar);
  const [fontes, setFontes] = useState<TipoDeFonte[]>(() => fontesDe(null));
  const mudarFontes = useCallback((novas: TipoDeFonte[]) => {
    setFontes(novas);
    guardarFontes(null, novas);
  }, []);
  const enviar = useCallback(
    (texto: string, imagens: ImagemPreparada[], documentos: ArquivoLido[]) => {
      chatCreate({ folderId: null }).then(
        (chatId) => {
          guardarFontes(chatId, fontes);
          enfileirar(chatId, { texto, imagens, documentos });
          go({ kind: "chat", chatId });
        },
        (erro: unknown) => console.warn("[chat] conversa não foi criada:", erro),
      );
    },
    [fontes, go],
  );
  return (
    <div className="relative flex h-full min-h-0 flex-1 flex-col items-center justify-center px-6 py-10" data-testid="inicio-do-chat" {...soltar.handlers}>
      <div className="flex w-full max-w-[42rem] flex-col items-center gap-5">
        <span className="flex h-12 w-12 items-center justify-center rounded-2xl bg-primary/10 text-primary">
          <MessagesSquare className="h-6 w-6" aria-hidden />
        </span>
        <h1 className="font-display text-2xl font-semibold">{t("chat.welcome")}</h1>
        <div className="w-full">
          <CaixaDoChat anexos={anexos} ocupado={false} onEnviar={enviar} fontes={fontes} onMudarFontes={mudarFontes} focar />
        </div>
      </div>
      {soltar.soltando && <CamadaDeSoltar />}
    </div>
  );
}
