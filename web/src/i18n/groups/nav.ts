import type { TextGroup } from "../types";

const nav: TextGroup = {
  en: {
    meetings: "Meetings",
    meetingTypes: "Meeting types",
    notes: "Notes",
    chat: "Chat",
    boards: "Boards",
  },
  pt: {
    meetings: "Reuniões",
    meetingTypes: "Tipos de reunião",
    notes: "Anotações",
    chat: "Chat",
    boards: "Boards",
  },
};

export default nav;
