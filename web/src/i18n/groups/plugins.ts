import type { TextGroup } from "../types";

// Texts of the plug-in modules: the rail's card (`descricao`), the frame's spinner and error
// screens (by the code that stopped it) and the note picker a plug-in opens.
const plugins: TextGroup = {
  en: {
    descricao: "A plugin of your organization, opened inside ZEL.",
    abrindo: "Opening {{nome}}…",
    tentarDeNovo: "Try again",
    erros: {
      plugin_fora_do_ar: "{{nome}} did not respond. Check your connection and try again.",
      manifesto_invalido: "{{nome}} is published with a problem. Let whoever maintains it know.",
      manifesto_de_outro: "The address registered for {{nome}} opens another plugin. Let whoever maintains the IAM know.",
      plugin_url_invalida: "The address registered for {{nome}} is not valid. Let whoever maintains the IAM know.",
      ponte_incompativel: "{{nome}} needs a newer version of ZEL. Update the app to open it.",
      sem_resposta: "{{nome}} opened but did not talk to ZEL. Try again and, if it keeps happening, let whoever maintains it know.",
      outro: "Something went wrong while opening {{nome}}. Try again.",
    },
    notas: {
      titulo: "Notes for {{plugin}}",
      descricao: "Choose the notes {{plugin}} may read. It sees only the ones you check, and changes none.",
      buscar: "Search notes",
      semTitulo: "Untitled",
      contador: "{{marcadas}} of {{teto}} checked",
      vazio: "No notes yet.",
      nenhuma: "No note matches this search.",
      mostrar: "Show to the plugin",
      cancelar: "Cancel",
      fechar: "Close",
      carregando: "Loading notes…",
    },
  },
  pt: {
    descricao: "Um plugin da sua organização, aberto dentro do ZEL.",
    abrindo: "Abrindo {{nome}}…",
    tentarDeNovo: "Tentar de novo",
    erros: {
      plugin_fora_do_ar: "{{nome}} não respondeu. Confira a sua conexão e tente de novo.",
      manifesto_invalido: "{{nome}} está publicado com um problema. Avise quem cuida dele.",
      manifesto_de_outro: "O endereço cadastrado para {{nome}} abre outro plugin. Avise quem cuida do IAM.",
      plugin_url_invalida: "O endereço cadastrado para {{nome}} não é válido. Avise quem cuida do IAM.",
      ponte_incompativel: "{{nome}} precisa de uma versão mais nova do ZEL. Atualize o app para abrir.",
      sem_resposta: "{{nome}} abriu, mas não conversou com o ZEL. Tente de novo e, se continuar, avise quem cuida dele.",
      outro: "Algo deu errado ao abrir {{nome}}. Tente de novo.",
    },
    notas: {
      titulo: "Anotações para o {{plugin}}",
      descricao: "Escolha as notas que o {{plugin}} pode ler. Ele vê só as que você marcar, e não muda nenhuma.",
      buscar: "Buscar notas",
      semTitulo: "Sem título",
      contador: "{{marcadas}} de {{teto}} marcadas",
      vazio: "Nenhuma nota ainda.",
      nenhuma: "Nenhuma nota combina com a busca.",
      mostrar: "Mostrar ao plugin",
      cancelar: "Cancelar",
      fechar: "Fechar",
      carregando: "Carregando notas…",
    },
  },
};

export default plugins;
