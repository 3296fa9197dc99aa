import type { TextGroup } from "../types";

// Texts of the search palette (Ctrl/Cmd+K).
const search: TextGroup = {
  en: {
    label: "Search",
    entry: "Search everything",
    placeholder: "Search meetings, notes, transcripts and projects",
    hint: "Type at least two letters to look through meetings, notes and transcripts.",
    searching: "Searching…",
    empty: "Nothing found for “{{query}}”.",
    results: "Results",
    footer: "↑↓ to move · Enter to open · Esc to close",
    kind: {
      meeting: "Meeting",
      project: "Project",
      type: "Meeting type",
      action: "Go to",
    },
    field: {
      title: "Found in the title",
      notes: "Found in the notes",
      shared: "Found in the shared notes",
      transcript: "Found in the transcript",
    },
    action: {
      home: "Meetings home",
      types: "Meeting types",
    },
  },
  pt: {
    label: "Buscar",
    entry: "Buscar em tudo",
    placeholder: "Buscar reuniões, notas, transcrições e projetos",
    hint: "Digite ao menos duas letras para procurar em reuniões, notas e transcrições.",
    searching: "Buscando…",
    empty: "Nada encontrado para “{{query}}”.",
    results: "Resultados",
    footer: "↑↓ para mover · Enter para abrir · Esc para fechar",
    kind: {
      meeting: "Reunião",
      project: "Projeto",
      type: "Tipo de reunião",
      action: "Ir para",
    },
    field: {
      title: "Achado no título",
      notes: "Achado nas notas",
      shared: "Achado nas notas compartilhadas",
      transcript: "Achado na transcrição",
    },
    action: {
      home: "Início das reuniões",
      types: "Tipos de reunião",
    },
  },
};

export default search;
