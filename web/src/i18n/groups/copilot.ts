import type { TextGroup } from "../types";

// Filled in with the screens that use this group.
const copilot: TextGroup = {
  en: {},
  pt: {},
};

export default copilot;
