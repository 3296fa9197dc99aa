// The boards' components a note editor draws its embedded boards with.
import type { BoardComponents } from "../noteEditor/sources";
import { componentesDeKanban } from "./kanban/noteComponents";
import { BlocoDeLousa } from "./lousa/BlocoDeLousa";
import { JanelaDaLousa } from "./lousa/JanelaDaLousa";

export const componentesDaNota: BoardComponents = { ...componentesDeKanban, BlocoDeLousa, JanelaDaLousa };
