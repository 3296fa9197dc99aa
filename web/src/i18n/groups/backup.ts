import type { TextGroup } from "../types";

// Filled in with the screens that use this group.
const backup: TextGroup = {
  en: {},
  pt: {},
};

export default backup;
