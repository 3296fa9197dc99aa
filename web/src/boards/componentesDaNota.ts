// The boards' components a note editor draws its embedded boards with.
import type { BoardComponents } from "../noteEditor/sources";
import { kanbanComponents } from "./kanban/noteComponents";
import { BlocoDeLousa } from "./lousa/BlocoDeLousa";
import { JanelaDaLousa } from "./lousa/JanelaDaLousa";

export const componentesDaNota: BoardComponents = { ...kanbanComponents, BlocoDeLousa, JanelaDaLousa };
