import type { TextGroup } from "../types";

const headerCards: TextGroup = {
  en: {
    search:
      "Looks through meetings, notes, transcripts, people and projects at once. Search reads this machine's database. Shortcut: {{atalho}}.",
    backup:
      "Makes an encrypted copy of your Notes, Whiteboards, Chat conversations and plugin data on the Velmora server, and brings it all back on a new PC.",
    audio:
      "Picks the microphone and speaker for meetings. The dots on the icon show whether the microphone and system sound are coming in right now.",
    language: "Switches the app language between Portuguese and English.",
    theme: "Changes the app colors: Light, Dark, Velmora or the same as the system.",
  },
  pt: {
    search:
      "Procura de uma vez em reuniões, notas, transcrições, pessoas e projetos. A busca lê o banco desta máquina. Atalho: {{atalho}}.",
    backup:
      "Faz uma cópia cifrada das suas Anotações, Lousas, conversas do Chat e dados dos plugins no servidor da Velmora, e traz tudo de volta num PC novo.",
    audio:
      "Escolhe o microfone e o alto-falante das reuniões. Os pontos no ícone mostram se o microfone e o som do sistema estão entrando agora.",
    language: "Troca o idioma do app entre português e inglês.",
    theme: "Troca as cores do app: Claro, Escuro, Velmora ou o mesmo do sistema.",
  },
};

export default headerCards;
