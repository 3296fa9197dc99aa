// The notes module's screens, whose code loads when first shown or ahead (see `lazyComponent`):
// the page table shows them, and the notes column loads them ahead.
import { lazyComponent } from "../lib/lazyComponent";

export const NotesHome = lazyComponent(() => import("./NotesHome").then((m) => m.NotesHome));
export const NotePage = lazyComponent(() => import("./NotePage").then((m) => m.NotePage));
export const MeetingNotePage = lazyComponent(() => import("./MeetingNotePage").then((m) => m.MeetingNotePage));

/** The notes module's code loaded ahead of its screens. */
export const notesCode = { home: () => NotesHome.preload(), note: () => NotePage.preload() };
