import type { TextGroup } from "../types";

// Texts of the search palette (Ctrl/Cmd+K).
const search: TextGroup = {
  en: {
    label: "Search",
    entry: "Search everything",
    placeholder: "Search meetings, notes, transcripts, people and projects",
    hint: "Type at least two letters to look through meetings, notes and transcripts.",
    searching: "Searching…",
    empty: "Nothing found for “{{query}}”.",
    results: "Results",
    footer: "↑↓ to move · Enter to open · Esc to close",
    kind: {
      meeting: "Meeting",
      person: "Person",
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
    person: {
      back: "Back to the results",
      loading: "Looking up the directory…",
      email: "E-mail",
      sector: "Sector",
      manager: "Manager",
      projects: "Projects",
      inactive: "No longer active",
      noCard: "The directory has no card for this person.",
    },
  },
  pt: {
    label: "Buscar",
    entry: "Buscar em tudo",
    placeholder: "Buscar reuniões, notas, transcrições, pessoas e projetos",
    hint: "Digite ao menos duas letras para procurar em reuniões, notas e transcrições.",
    searching: "Buscando…",
    empty: "Nada encontrado para “{{query}}”.",
    results: "Resultados",
    footer: "↑↓ para mover · Enter para abrir · Esc para fechar",
    kind: {
      meeting: "Reunião",
      person: "Pessoa",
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
    person: {
      back: "Voltar aos resultados",
      loading: "Consultando o diretório…",
      email: "E-mail",
      sector: "Setor",
      manager: "Gestor",
      projects: "Projetos",
      inactive: "Não está mais ativo",
      noCard: "O diretório não tem cartão desta pessoa.",
    },
  },
};

export default search;
