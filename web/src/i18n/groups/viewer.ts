import type { TextGroup } from "../types";

// Filled in with the screens that use this group.
const viewer: TextGroup = {
  en: {},
  pt: {},
};

export default viewer;
