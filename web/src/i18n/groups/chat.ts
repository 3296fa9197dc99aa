import type { TextGroup } from "../types";

// Filled in with the screens that use this group.
const chat: TextGroup = {
  en: {},
  pt: {},
};

export default chat;
