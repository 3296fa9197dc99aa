// The page shown for each route. Modules replace their placeholder here as their screens arrive.
// The meetings list is the first page after signing in; every other page's code loads when it
// is first opened (the page area shows a spinner meanwhile).
import { MessagesSquare, SquareKanban } from "lucide-react";
import type { ReactElement } from "react";
import { lazyComponent } from "../lib/lazyComponent";
import { MeetingsHome } from "../meetings/MeetingsHome";
import { ModulePlaceholder } from "./Placeholder";
import type { Route } from "./routes";

const MeetingPage = lazyComponent(() => import("../meeting/MeetingPage").then((m) => m.MeetingPage));
const MeetingTypesPage = lazyComponent(() => import("../meetingTypes/MeetingTypesPage").then((m) => m.MeetingTypesPage));
const MeetingTypeEditor = lazyComponent(() => import("../meetingTypes/MeetingTypeEditor").then((m) => m.MeetingTypeEditor));
const InicioDasNotas = lazyComponent(() => import("../notes/InicioDasNotas").then((m) => m.InicioDasNotas));
const PaginaDaNota = lazyComponent(() => import("../notes/PaginaDaNota").then((m) => m.PaginaDaNota));
const PaginaDaNotaDeReuniao = lazyComponent(() =>
  import("../notes/PaginaDaNotaDeReuniao").then((m) => m.PaginaDaNotaDeReuniao),
);
function ChatHome() {
  return <ModulePlaceholder icon={MessagesSquare} titleKey="nav.chat" />;
}
function BoardsHome() {
  return <ModulePlaceholder icon={SquareKanban} titleKey="nav.boards" />;
}

export function pageFor(route: Route): ReactElement | null {
  switch (route.kind) {
    case "nav":
      switch (route.navId) {
        case "notes":
          return <InicioDasNotas />;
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
      return <PaginaDaNota key={route.noteId} noteId={route.noteId} nova={route.nova === true} />;
    case "meetingNote":
      return <PaginaDaNotaDeReuniao key={`${route.qual}:${route.meetingId}`} meetingId={route.meetingId} qual={route.qual} />;
    case "chat":
      return <ModulePlaceholder icon={MessagesSquare} titleKey="nav.chat" />;
    case "board":
    case "meetingBoard":
      return <ModulePlaceholder icon={SquareKanban} titleKey="nav.boards" />;
    case "plugin":
      // The plug-in host beside the page area shows the plug-in's frame.
      return null;
  }
}
