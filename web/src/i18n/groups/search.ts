import type { TextGroup } from "../types";

// Filled in with the screens that use this group.
const search: TextGroup = {
  en: {},
  pt: {},
};

export default search;
