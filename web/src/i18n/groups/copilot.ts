import type { TextGroup } from "../types";

// Filled in with the screens that use this group.
const copilot: TextGroup = {
  en: {
    seeInTranscript: "See in the transcript",
  },
  pt: {
    seeInTranscript: "Ver na transcrição",
  },
};

export default copilot;
