import type { TextGroup } from "../types";

// Filled in with the screens that use this group.
const audio: TextGroup = {
  en: {},
  pt: {},
};

export default audio;
