import type { TextGroup } from "../types";

const notes: TextGroup = {
  en: {
    shared: {
      editorLabel: "Shared note",
      onNoteNow: "On this note now",
      you: "You",
      notSyncing: "This note is not syncing — what you write stays on this machine.",
      wroteLine: "wrote this line",
      wroteLineHere: "wrote this line · in the meeting now",
      shareOfLine: "{{percent}}% of this line",
      more: "{{count}} more",
    },
  },
  pt: {
    shared: {
      editorLabel: "Nota compartilhada",
      onNoteNow: "Na nota agora",
      you: "Você",
      notSyncing: "Esta nota não está sincronizando — o que você escrever fica só nesta máquina.",
      wroteLine: "escreveu esta linha",
      wroteLineHere: "escreveu esta linha · na reunião agora",
      shareOfLine: "{{percent}}% desta linha",
      more: "mais {{count}}",
    },
  },
};

export default notes;
