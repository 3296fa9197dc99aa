import type { TextGroup } from "../types";

// Filled in with the screens that use this group.
const grupos: TextGroup = {
  en: {},
  pt: {},
};

export default grupos;
