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
    reason: {
      not_installed: "This copy runs from a build folder, so nothing is replaced.",
      no_update: "There is no newer version to install.",
      busy: "An update is already being installed.",
      network: "The update could not be downloaded.",
      too_large: "The update's package is larger than allowed.",
      signature: "The update's signature was not accepted.",
      version_mismatch: "The signed version is not the version offered.",
      package: "The update's package could not be opened.",
      disk: "The update could not be saved beside the installed app.",
      swap: "The new version could not be put in place.",
    },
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
    reason: {
      not_installed: "Esta cópia roda de uma pasta de build: nada é substituído.",
      no_update: "Não há versão nova para instalar.",
      busy: "Uma atualização já está sendo instalada.",
      network: "Não deu para baixar a atualização.",
      too_large: "O pacote da atualização passa do tamanho permitido.",
      signature: "A assinatura da atualização não foi aceita.",
      version_mismatch: "A versão assinada não é a versão oferecida.",
      package: "O pacote da atualização não pôde ser aberto.",
      disk: "Não deu para gravar a atualização ao lado do app instalado.",
      swap: "Não deu para colocar a nova versão no lugar.",
    },
  },
};

export default update;
