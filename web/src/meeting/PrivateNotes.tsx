// The meeting's private notes: the note editor on the meeting's `notes`, saved by the page's
// saver. A text stored from elsewhere replaces the editor's only while the page holds nothing
// newer of its own; the editor shown again (back from another tab) starts from the page's newest.
import { useCallback, useEffect, useState } from "react";
import { noteComponents } from "../boards/noteComponents";
import { localKanbans } from "../boards/kanban/localKanbans";
import { NoteEditor } from "../noteEditor/NoteEditor";
import type { NoteText } from "../noteEditor/noteText";
import type { MeetingSaver } from "./meetingSaver";

export function PrivateNotes({ meetingId, stored, saver }: { meetingId: string; stored: string; saver: MeetingSaver }) {
  const [value, setValue] = useState(() => saver.shown("notes", stored));
  useEffect(() => setValue(saver.shown("notes", stored)), [stored, saver]);
  const onChange = useCallback((text: NoteText) => saver.change({ notes: text }), [saver]);
  return (
    <div className="note-card" data-testid="notas-privadas" data-meeting-id={meetingId}>
      <NoteEditor key={meetingId} value={value} onChange={onChange} owner={{ kind: "notes", id: meetingId }} components={noteComponents} kanbanSource={localKanbans} />
    </div>
  );
}
