import type { TextGroup } from "../types";

// Texts of the plug-in modules. The rail shows `descricao` on a plug-in module's card.
const plugins: TextGroup = {
  en: {
    descricao: "A plugin of your organization, opened inside ZEL.",
  },
  pt: {
    descricao: "Um plugin da sua organização, aberto dentro do ZEL.",
  },
};

export default plugins;
