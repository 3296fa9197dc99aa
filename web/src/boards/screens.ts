// The boards module's screens, whose code loads when first shown or ahead (see `lazyComponent`):
// the page table shows them, and the boards column loads them ahead.
import { lazyComponent } from "../lib/lazyComponent";

export const BoardsHome = lazyComponent(() => import("./BoardsHome").then((m) => m.BoardsHome));
export const BoardPage = lazyComponent(() => import("./BoardPage").then((m) => m.BoardPage));
export const MeetingBoardPage = lazyComponent(() => import("./BoardPage").then((m) => m.MeetingBoardPage));

/** The boards module's code loaded ahead of its screens. */
export const boardsCode = { home: () => BoardsHome.preload(), board: () => BoardPage.preload() };
