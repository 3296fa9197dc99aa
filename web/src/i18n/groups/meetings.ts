import type { TextGroup } from "../types";

// The meetings module's texts. The shell reads the recording pill's keys from here.
const meetings: TextGroup = {
  en: {
    untitled: "Untitled",
    stopRecording: "Stop transcribing",
    backToRecording: "Back to the meeting that's recording",
  },
  pt: {
    untitled: "Sem título",
    stopRecording: "Parar a transcrição",
    backToRecording: "Voltar para a reunião que está gravando",
  },
};

export default meetings;
