// The page shown for each route. Modules replace their placeholder here as their screens arrive.
// The meetings list is the first page after signing in; every other page's code loads when it
// is first opened (the page area shows a spinner meanwhile), or ahead: the meeting page's, and
// each rail module's home and page (its side column asks for them).
import type { ReactElement } from "react";
import { lazyComponent } from "../lib/lazyComponent";
import { MeetingsHome } from "../meetings/MeetingsHome";
import { MeetingPage } from "./meetingPage";
import type { Route } from "./routes";

const MeetingTypesPage = lazyComponent(() => import("../meetingTypes/MeetingTypesPage").then((m) => m.MeetingTypesPage));
const MeetingTypeEditor = lazyComponent(() => import("../meetingTypes/MeetingTypeEditor").then((m) => m.MeetingTypeEditor));
const NotesHome = lazyComponent(() => import("../notes/NotesHome").then((m) => m.NotesHome));
const NotePage = lazyComponent(() => import("../notes/NotePage").then((m) => m.NotePage));
const MeetingNotePage = lazyComponent(() =>
  import("../notes/MeetingNotePage").then((m) => m.MeetingNotePage),
);
/** The notes module's code loaded ahead of its screens (see `lazyComponent`). */
export const notesCode = { home: () => NotesHome.preload(), note: () => NotePage.preload() };
const BoardsHome = lazyComponent(() => import("../boards/BoardsHome").then((m) => m.BoardsHome));
const BoardPage = lazyComponent(() => import("../boards/BoardPage").then((m) => m.BoardPage));
const MeetingBoardPage = lazyComponent(() =>
  import("../boards/BoardPage").then((m) => m.MeetingBoardPage),
);
/** The boards module's code loaded ahead of its screens (see `lazyComponent`). */
export const boardsCode = { home: () => BoardsHome.preload(), board: () => BoardPage.preload() };

const ChatHome = lazyComponent(() => import("../chat/ChatHome").then((m) => m.ChatHome));
const ChatPage = lazyComponent(() => import("../chat/ChatPage").then((m) => m.ChatPage));
/** The chat module's code loaded ahead of its screens (see `lazyComponent`). */
export const chatCode = { home: () => ChatHome.preload(), chat: () => ChatPage.preload() };

export function pageFor(route: Route): ReactElement | null {
  switch (route.kind) {
    case "nav":
      switch (route.navId) {
        case "notes":
          return <NotesHome />;
        case "chat":
          return <ChatHome />;
        case "boards":
          return <BoardsHome />;
        default:
          return <MeetingsHome key={route.scope ?? ""} scope={route.scope} />;
      }
    case "meeting":
      return <MeetingPage meetingId={route.meetingId} autostart={route.autostart === true} />;
    case "meetingTypes":
      return <MeetingTypesPage />;
    case "meetingType":
      return <MeetingTypeEditor typeId={route.typeId ?? null} />;
    case "note":
      return <NotePage key={route.noteId} noteId={route.noteId} isNew={route.isNew === true} />;
    case "meetingNote":
      return <MeetingNotePage key={`${route.noteKind}:${route.meetingId}`} meetingId={route.meetingId} noteKind={route.noteKind} />;
    case "chat":
      return <ChatPage key={route.chatId} chatId={route.chatId} />;
    case "board":
      return <BoardPage key={route.boardId} boardId={route.boardId} isNew={route.isNew === true} cardId={route.cardId} />;
    case "meetingBoard":
      return (
        <MeetingBoardPage
          key={`${route.noteKind}:${route.meetingId}:${route.id}`}
          meetingId={route.meetingId}
          group={route.noteKind}
          board={route.board}
          id={route.id}
        />
      );
    case "plugin":
      // The plug-in host over the page area shows the plug-in's frame.
      return null;
  }
}
