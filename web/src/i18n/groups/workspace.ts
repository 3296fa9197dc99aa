import type { TextGroup } from "../types";

// Texts of the workspace mirror: the button that fetches the projects again and what a failed
// fetch says, by its error code.
const workspace: TextGroup = {
  en: {
    sync: "Fetch projects from ZEL IAM",
    errors: {
      outdated: "The server doesn't have the projects route yet. It needs updating.",
      fetch: "Couldn't reach the server. Check your network.",
      unauthorized: "Your session expired. Sign in again.",
      storage_query: "Couldn't save the projects on this computer.",
      storage_open: "Couldn't open the local database on this computer.",
      unknown: "Something went wrong fetching your projects.",
      not_configured: "This server isn't connected to ZEL IAM yet. Its access still needs configuring.",
    },
  },
  pt: {
    sync: "Buscar projetos no ZEL IAM",
    errors: {
      outdated: "O servidor ainda não tem a rota de projetos. Ele precisa ser atualizado.",
      fetch: "Não deu para falar com o servidor. Verifique sua rede.",
      unauthorized: "Sua sessão expirou. Entre novamente.",
      storage_query: "Não deu para gravar os projetos neste computador.",
      storage_open: "Não deu para abrir o banco local deste computador.",
      unknown: "Algo deu errado ao buscar seus projetos.",
      not_configured: "Este servidor ainda não está ligado ao ZEL IAM. Falta configurar o acesso dele lá.",
    },
  },
};

export default workspace;
