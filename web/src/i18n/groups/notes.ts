import type { TextGroup } from "../types";

// Filled in with the screens that use this group.
const notes: TextGroup = {
  en: {},
  pt: {},
};

export default notes;
