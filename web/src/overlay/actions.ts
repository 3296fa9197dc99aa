// Acting on a prompt: join the room, or open the meeting of the call or of the calendar event
// (created on first use); then the main window comes forward on it and records.
import { createMeeting, inviteAccept } from "../generated/commands";
import { agendaCommands } from "../meetings/agenda";
import type { Prompt } from "./prompts";

async function meetingFor(prompt: Prompt): Promise<string> {
  if (prompt.kind === "join") return agendaCommands.joinLiveMeeting(prompt.liveMeeting);
  if (prompt.kind === "call" && !prompt.event) {
    const title = prompt.title.trim();
    const made = await createMeeting({ nova: { title: title || undefined, startedAtMs: prompt.desdeMs } });
    return made.id;
  }
  const event = prompt.event!;
  return (await agendaCommands.findMeetingByEvent(event.id)) ?? (await agendaCommands.createMeeting(event));
}

/** Any failure ends the action quietly; answers whether the meeting was opened. */
export async function actOnPrompt(prompt: Prompt): Promise<boolean> {
  try {
    await inviteAccept({ meetingId: await meetingFor(prompt) });
    return true;
  } catch {
    return false;
  }
}
