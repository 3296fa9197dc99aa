import type { TextGroup } from "../types";

// The document viewer's modal, and the label of a link's image that cannot be shown.
const viewer: TextGroup = {
  en: {
    image: "image",
    untitled: "Untitled document",
    loading: "Opening the document…",
    openInBrowser: "Open in browser",
    close: "Close",
    notLoaded: "The document did not load",
    tryAgain: "Try again",
    loadFailures: {
      "sem_rede": "There seems to be no internet connection. Check it and try again.",
      "endereco_nao_encontrado": "The server {{host}} could not be found. Check your internet connection or the link.",
      "conexao_recusada": "The server {{host}} did not accept the connection. It may be down for now.",
      "tempo_esgotado": "The server {{host}} took too long to answer.",
      "conexao_insegura": "A secure connection to {{host}} could not be made.",
      "erro": "Something went wrong while loading it.",
    },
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
    notLoaded: "O documento não carregou",
    tryAgain: "Tentar de novo",
    loadFailures: {
      "sem_rede": "Parece que não há conexão com a internet. Confira a conexão e tente de novo.",
      "endereco_nao_encontrado": "O servidor {{host}} não foi encontrado. Confira a conexão com a internet ou o link.",
      "conexao_recusada": "O servidor {{host}} não aceitou a conexão. Ele pode estar fora do ar agora.",
      "tempo_esgotado": "O servidor {{host}} demorou demais para responder.",
      "conexao_insegura": "Não deu para fazer uma conexão segura com {{host}}.",
      "erro": "Algo deu errado ao carregar o documento.",
    },
    errors: {
      "parametro_invalido": "Este endereço não abre no app.",
      "interno": "Não deu para abrir o visualizador de documentos.",
      unknown: "Não deu para abrir o visualizador de documentos.",
    },
  },
};

export default viewer;
