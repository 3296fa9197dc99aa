// The interface texts: 21 groups, each owned by the screens that use it.
import audio from "./groups/audio";
import backup from "./groups/backup";
import boards from "./groups/boards";
import chat from "./groups/chat";
import common from "./groups/common";
import copilot from "./groups/copilot";
import groupsGroup from "./groups/groups";
import headerCards from "./groups/headerCards";
import login from "./groups/login";
import mascot from "./groups/mascot";
import meetingTypes from "./groups/meetingTypes";
import meetings from "./groups/meetings";
import minutes from "./groups/minutes";
import nav from "./groups/nav";
import notes from "./groups/notes";
import plugins from "./groups/plugins";
import search from "./groups/search";
import shell from "./groups/shell";
import update from "./groups/update";
import viewer from "./groups/viewer";
import workspace from "./groups/workspace";
import type { TextGroup, TextTree } from "./types";

export const groups: Record<string, TextGroup> = {
  common,
  nav,
  shell,
  update,
  headerCards,
  mascot,
  login,
  workspace,
  groups: groupsGroup,
  meetingTypes,
  audio,
  search,
  meetings,
  minutes,
  copilot,
  notes,
  chat,
  backup,
  viewer,
  boards,
  plugins,
};

function language(lang: "pt" | "en"): TextTree {
  const tree: TextTree = {};
  for (const [name, group] of Object.entries(groups)) tree[name] = group[lang];
  return tree;
}

export const resources = {
  en: { translation: language("en") },
  pt: { translation: language("pt") },
};
