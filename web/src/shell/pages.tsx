// The page shown for each route. Modules replace their placeholder here as their screens arrive.
// The meetings list is the first page after signing in; every other page's code loads when it
// is first opened (the page area shows a spinner meanwhile).
import type { ReactElement } from "react";
import { lazyComponent } from "../lib/lazyComponent";
import { MeetingsHome } from "../meetings/MeetingsHome";
import type { Route } from "./routes";

const MeetingPage = lazyComponent(() => import("../meeting/MeetingPage").then((m) => m.MeetingPage));
const MeetingTypesPage = lazyComponent(() => import("../meetingTypes/MeetingTypesPage").then((m) => m.MeetingTypesPage));
const MeetingTypeEditor = lazyComponent(() => import("../meetingTypes/MeetingTypeEditor").then((m) => m.MeetingTypeEditor));
const InicioDasNotas = lazyComponent(() => import("../notes/InicioDasNotas").then((m) => m.InicioDasNotas));
const PaginaDaNota = lazyComponent(() => import("../notes/PaginaDaNota").then((m) => m.PaginaDaNota));
const PaginaDaNotaDeReuniao = lazyComponent(() =>
  import("../notes/PaginaDaNotaDeReuniao").then((m) => m.PaginaDaNotaDeReuniao),
);
const InicioDosBoards = lazyComponent(() => import("../boards/BoardsHome").then((m) => m.BoardsHome));
const PaginaDoBoard = lazyComponent(() => import("../boards/BoardPage").then((m) => m.BoardPage));
const PaginaDoBoardDeReuniao = lazyComponent(() =>
  import("../boards/BoardPage").then((m) => m.MeetingBoardPage),
);
const InicioDoChat = lazyComponent(() => import("../chat/InicioDoChat").then((m) => m.InicioDoChat));
const PaginaDoChat = lazyComponent(() => import("../chat/PaginaDoChat").then((m) => m.PaginaDoChat));

export function pageFor(route: Route): ReactElement | null {
  switch (route.kind) {
    case "nav":
      switch (route.navId) {
        case "notes":
          return <InicioDasNotas />;
        case "chat":
          return <InicioDoChat />;
        case "boards":
          return <InicioDosBoards />;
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
      return <PaginaDaNota key={route.noteId} noteId={route.noteId} nova={route.nova === true} />;
    case "meetingNote":
      return <PaginaDaNotaDeReuniao key={`${route.qual}:${route.meetingId}`} meetingId={route.meetingId} qual={route.qual} />;
    case "chat":
      return <PaginaDoChat key={route.chatId} chatId={route.chatId} />;
    case "board":
      return <PaginaDoBoard key={route.boardId} boardId={route.boardId} isNew={route.nova === true} cardId={route.cardId} />;
    case "meetingBoard":
      return (
        <PaginaDoBoardDeReuniao
          key={`${route.qual}:${route.meetingId}:${route.id}`}
          meetingId={route.meetingId}
          group={route.qual}
          board={route.board}
          id={route.id}
        />
      );
    case "plugin":
      // The plug-in host over the page area shows the plug-in's frame.
      return null;
  }
}
