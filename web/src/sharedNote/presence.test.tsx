import { leftTheNote, presenceChips } from "./SharedNote";

const peer = (email: string) => ({ email, name: email, color: "#123456" });

describe("who is on the note now", () => {
  it.each([
    ["a peer who left is gone", [], ["a@x"], [], ["a@x"]],
    ["one who comes back is not", ["a@x"], [], ["A@x"], []],
    ["peers who stay are not", [], ["a@x", "b@x"], ["b@x"], ["a@x"]],
  ])("%s", (_, gone, before, now, expected) => {
    expect([...leftTheNote(new Set(gone), before.map(peer), now.map(peer))].sort()).toEqual(expected);
  });

  it("the room's people show unless they left the note; the user and the peers first, each e-mail once", () => {
    const me = { email: "me@x", name: "Me" };
    const room = [
      { email: "B@x", name: "Bia" },
      { email: "c@x", name: null },
    ];
    const gone = leftTheNote(new Set(), [peer("c@x")], [peer("b@x")]);
    const chips = presenceChips(me, [peer("b@x")], room.filter((r) => !gone.has(r.email.toLowerCase())));
    expect(chips.map((c) => [c.email, c.you])).toEqual([
      ["me@x", true],
      ["b@x", false],
    ]);
  });
});
