// The boards' components a note editor draws its embedded boards with.
import type { BoardComponents } from "../noteEditor/sources";
import { kanbanComponents } from "./kanban/noteComponents";
import { WhiteboardBlock } from "./whiteboard/WhiteboardBlock";
import { WhiteboardDialog } from "./whiteboard/WhiteboardDialog";

export const noteComponents: BoardComponents = { ...kanbanComponents, WhiteboardBlock, WhiteboardWindow: WhiteboardDialog };
