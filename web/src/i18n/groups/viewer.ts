import type { TextGroup } from "../types";

// The document viewer's modal, and the label of a link's image that cannot be shown.
const viewer: TextGroup = {
  en: {
    image: "image",
    untitled: "Untitled document",
    loading: "Opening the document…",
    openInBrowser: "Open in browser",
    close: "Close",
    errors: {
      "parametro_invalido": "This address cannot be opened in the app.",
      "interno": "The document viewer could not be opened.",
      unknown: "The document viewer could not be opened.",
    },
  },
  pt: {
    image: "imagem",
    untitled: "Documento sem título",
    loading: "Abrindo o documento…",
    openInBrowser: "Abrir no navegador",
    close: "Fechar",
    errors: {
      "parametro_invalido": "Este endereço não abre no app.",
      "interno": "Não deu para abrir o visualizador de documentos.",
      unknown: "Não deu para abrir o visualizador de documentos.",
    },
  },
};

export default viewer;
