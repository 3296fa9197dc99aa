import type { TextGroup } from "../types";

// Filled in with the screens that use this group; the notices the main window posts as
// notifications are here already.
const boards: TextGroup = {
  en: {
    home: {
      notification: {
        mention: "{{name}} mentioned you in {{card}}",
        assigned: "{{name}} made you responsible for {{card}}",
      },
    },
  },
  pt: {
    home: {
      notification: {
        mention: "{{name}} mencionou você em {{card}}",
        assigned: "{{name}} marcou você como responsável por {{card}}",
      },
    },
  },
};

export default boards;
