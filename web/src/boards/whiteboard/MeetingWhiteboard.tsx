// A meeting's whiteboard on its own page: a private note's whiteboard is kept on this machine;
// a shared note's lives in the note's document, opened here as the note itself opens it.
import { Suspense, lazy } from "react";
import { useAuth } from "../../auth/AuthProvider";
import { useIsDark } from "../../prefs/theme";
import { useSharedNote } from "../../sharedNote/useSharedNote";
import type { MeetingNoteKind } from "../../shell/routes";
import { Loading } from "./Loading";
import { meetingFiles } from "./stores";

const LocalWhiteboard = lazy(() => import("./LocalWhiteboard"));
const SharedNoteWhiteboard = lazy(() => import("./SharedNoteWhiteboard"));

const ignore = () => undefined;

function SharedNoteDrawing({ meetingId, id, dark }: { meetingId: string; id: string; dark: boolean }) {
  const { session } = useAuth();
  const note = useSharedNote({ meetingId, email: session?.email ?? "", name: session?.name ?? "", onText: ignore, recording: false });
  if (!note.session || note.loading) return <Loading />;
  const owner = { kind: "shared", id: meetingId };
  return (
    <SharedNoteWhiteboard
      whiteboard={{ id, doc: note.session.doc, awareness: note.session.awareness, files: meetingFiles(meetingId), owner }}
      dark={dark}
    />
  );
}

export function MeetingWhiteboard({ meetingId, group, id }: { meetingId: string; group: MeetingNoteKind; id: string }) {
  const dark = useIsDark();
  return (
    <div className="min-h-0 flex-1" data-testid="lousa-de-reuniao">
      <Suspense fallback={<Loading />}>
        {group === "compartilhada" ? (
          <SharedNoteDrawing meetingId={meetingId} id={id} dark={dark} />
        ) : (
          <LocalWhiteboard id={id} owner={{ kind: "notes", id: meetingId }} dark={dark} />
        )}
      </Suspense>
    </div>
  );
}
