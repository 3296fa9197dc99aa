import type { LiveRoom, LiveSource } from "../generated/commands";
import { liveForMe, recorderOf } from "./roomRecorder";

const room = (present: Array<{ email: string; name: string | null }>): LiveRoom => ({
  liveMeetingId: "r1",
  title: "Plan",
  calendarEventId: null,
  meetingKey: null,
  projectId: null,
  meetingTypeId: null,
  startedAt: "",
  present,
  startedBy: present[0] ?? null,
  joined: false,
});
const source = (email: string | null, me = false): ReadonlyMap<string, LiveSource> =>
  new Map(email === null ? [] : [["r1", { liveMeetingId: "r1", email, me }]]);
const ANA = { email: "ana@velmora.com", name: "Ana" };
const BIA = { email: "bia@velmora.com", name: null };

describe("who records a room", () => {
  it.each([
    ["nobody is named", [ANA, BIA], null, null],
    ["a present person, by name, e-mail in any case", [ANA, BIA], "ANA@velmora.com", "Ana"],
    ["a present person without a name, by e-mail", [ANA, BIA], "bia@velmora.com", "bia@velmora.com"],
  ] as const)("%s", (_, present, email, expected) => {
    expect(recorderOf(room([...present]), source(email))).toBe(expected);
  });

  it.each([
    ["only the user reading the note", [ANA], null, false],
    ["the user recording it here", [ANA], "ana@velmora.com", true],
    ["a colleague in the room", [ANA, BIA], null, true],
    ["nobody listed", [], null, true],
  ] as const)("a room with %s is live for the user: %s", (_, present, email, expected) => {
    expect(liveForMe(room([...present]), "Ana@Velmora.com", source(email, true))).toBe(expected);
  });
});
