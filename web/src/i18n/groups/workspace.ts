import type { TextGroup } from "../types";

// Filled in with the screens that use this group.
const workspace: TextGroup = {
  en: {},
  pt: {},
};

export default workspace;
