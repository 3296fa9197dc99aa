import type { TextGroup } from "../types";

// Filled in with the screens that use this group.
const boards: TextGroup = {
  en: {},
  pt: {},
};

export default boards;
