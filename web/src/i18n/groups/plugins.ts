import type { TextGroup } from "../types";

// Texts of the plug-in modules: the rail's card (`description`), the frame's spinner and error
// screens (by the code that stopped it) and the note picker a plug-in opens.
const plugins: TextGroup = {
  en: {
    description: "A plugin of your organization, opened inside ZEL.",
    opening: "Opening {{nome}}…",
    retry: "Try again",
    errors: {
      "plugin_fora_do_ar": "{{nome}} did not respond. Check your connection and try again.",
      "manifesto_invalido": "{{nome}} is published with a problem. Let whoever maintains it know.",
      "manifesto_de_outro": "The address registered for {{nome}} opens another plugin. Let whoever maintains the IAM know.",
      "plugin_url_invalida": "The address registered for {{nome}} is not valid. Let whoever maintains the IAM know.",
      "ponte_incompativel": "{{nome}} needs a newer version of ZEL. Update the app to open it.",
      "sem_resposta": "{{nome}} opened but did not talk to ZEL. Try again and, if it keeps happening, let whoever maintains it know.",
      other: "Something went wrong while opening {{nome}}. Try again.",
    },
    notes: {
      title: "Notes for {{plugin}}",
      description: "Choose the notes {{plugin}} may read. It sees only the ones you check, and changes none.",
      search: "Search notes",
      untitled: "Untitled",
      counter: "{{marcadas}} of {{teto}} checked",
      empty: "No notes yet.",
      noMatch: "No note matches this search.",
      share: "Show to the plugin",
      cancel: "Cancel",
      close: "Close",
      loading: "Loading notes…",
    },
  },
  pt: {
    description: "Um plugin da sua organização, aberto dentro do ZEL.",
    opening: "Abrindo {{nome}}…",
    retry: "Tentar de novo",
    errors: {
      "plugin_fora_do_ar": "{{nome}} não respondeu. Confira a sua conexão e tente de novo.",
      "manifesto_invalido": "{{nome}} está publicado com um problema. Avise quem cuida dele.",
      "manifesto_de_outro": "O endereço cadastrado para {{nome}} abre outro plugin. Avise quem cuida do IAM.",
      "plugin_url_invalida": "O endereço cadastrado para {{nome}} não é válido. Avise quem cuida do IAM.",
      "ponte_incompativel": "{{nome}} precisa de uma versão mais nova do ZEL. Atualize o app para abrir.",
      "sem_resposta": "{{nome}} abriu, mas não conversou com o ZEL. Tente de novo e, se continuar, avise quem cuida dele.",
      other: "Algo deu errado ao abrir {{nome}}. Tente de novo.",
    },
    notes: {
      title: "Anotações para o {{plugin}}",
      description: "Escolha as notas que o {{plugin}} pode ler. Ele vê só as que você marcar, e não muda nenhuma.",
      search: "Buscar notas",
      untitled: "Sem título",
      counter: "{{marcadas}} de {{teto}} marcadas",
      empty: "Nenhuma nota ainda.",
      noMatch: "Nenhuma nota combina com a busca.",
      share: "Mostrar ao plugin",
      cancel: "Cancelar",
      close: "Fechar",
      loading: "Carregando notas…",
    },
  },
};

export default plugins;
