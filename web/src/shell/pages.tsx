// The page shown for each route. Modules replace their placeholder here as their screens arrive.
// The meetings list is the first page after signing in; every other page's code loads when it
// is first opened (the page area shows a spinner meanwhile), or ahead: the meeting page's, and
// each rail module's home and page (its side column asks for them).
import type { ReactElement } from "react";
import { lazyComponent } from "../lib/lazyComponent";
import { BoardPage, BoardsHome, MeetingBoardPage } from "../boards/screens";
import { ChatHome, ChatPage } from "../chat/screens";
import { MeetingsHome } from "../meetings/MeetingsHome";
import { MeetingNotePage, NotePage, NotesHome } from "../notebook/screens";
import { MeetingPage } from "./meetingPage";
import type { Route } from "./routes";

const MeetingTypesPage = lazyComponent(() => import("../meetingTypes/MeetingTypesPage").then((m) => m.MeetingTypesPage));
const MeetingTypeEditor = lazyComponent(() => import("../meetingTypes/MeetingTypeEditor").then((m) => m.MeetingTypeEditor));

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
