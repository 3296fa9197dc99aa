import type { TextGroup } from "../types";

const mascot: TextGroup = {
  en: {
    open: "Open ZEL",
    recording: "Recording the meeting. Click to go back to ZEL.",
    menu: "Mascot when ZEL is out of view",
    menuHint:
      "While a meeting is recording it shows up even when turned off, with the audio wave: it is the reminder that the microphone is still on.",
  },
  pt: {
    open: "Abrir o ZEL",
    recording: "Gravando a reunião. Clique para voltar ao ZEL.",
    menu: "Boneco quando o ZEL sai de vista",
    menuHint:
      "Com reunião gravando ele aparece mesmo desligado, com a onda do áudio: é o aviso de que o microfone segue aberto.",
  },
};

export default mascot;
