import type { TextGroup } from "../types";

const update: TextGroup = {
  en: {
    title: "Update available",
    sub: "Version {{version}} is ready to install.",
    mandatory: "Updating is required: the app talks to services that change with it.",
    downloading: "Downloading and installing. The app restarts on its own.",
    install: "Update now",
    errorTitle: "Could not update",
    errorSub:
      "Try again. If it keeps failing, download the installer in your browser and send the details below to support.",
    retry: "Try again",
    errorDetail: "Error details",
    copy: "Copy details",
    copied: "Copied",
    manual: "Download in the browser",
  },
  pt: {
    title: "Atualização disponível",
    sub: "A versão {{version}} está pronta para instalar.",
    mandatory: "A atualização é obrigatória: o app conversa com serviços que mudam junto.",
    downloading: "Baixando e instalando. O app reinicia sozinho ao terminar.",
    install: "Atualizar agora",
    errorTitle: "Não deu para atualizar",
    errorSub:
      "Tente de novo. Se continuar, baixe o instalador pelo navegador e mande o detalhe abaixo para o suporte.",
    retry: "Tentar de novo",
    errorDetail: "Detalhe do erro",
    copy: "Copiar detalhe",
    copied: "Copiado",
    manual: "Baixar pelo navegador",
  },
};

export default update;
