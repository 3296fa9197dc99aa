// The one source of the kanbans kept on this machine, shared by every note editor of the window.
import { localKanbanSource } from "./sources";

export const localKanbans = localKanbanSource();
