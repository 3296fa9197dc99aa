import type { TextGroup } from "../types";

// Filled in with the screens that use this group.
const ata: TextGroup = {
  en: {},
  pt: {},
};

export default ata;
