// Which Yjs client id this machine used last in a meeting's note, for whom and for which room,
// kept in browser storage so that a machine coming back keeps the authorship of its earlier
// edits. The stored form keeps its own keys: { "sala", "cliente", "dono" }.

export interface NoteIdentity {
  /** The room the saved state belongs to, or null. */
  room: string | null;
  /** The Yjs client id used last. */
  client: number;
  /** Whose it was. */
  owner: string;
}

export interface NoteStorage {
  read(key: string): string | null;
  write(key: string, value: string): void;
}

export function identityKey(meetingId: string): string {
  return `zel.nota.identidade.${meetingId}`;
}

/** Anything malformed reads as absent. */
export function readIdentity(storage: NoteStorage, meetingId: string): NoteIdentity | null {
  let raw: string | null;
  try {
    raw = storage.read(identityKey(meetingId));
  } catch {
    return null;
  }
  if (raw === null) return null;
  let v: unknown;
  try {
    v = JSON.parse(raw);
  } catch {
    return null;
  }
  if (!v || typeof v !== "object" || Array.isArray(v)) return null;
  const o = v as Record<string, unknown>;
  const room = o["sala"];
  const client = o["cliente"];
  const owner = o["dono"];
  if (typeof client !== "number" || !Number.isInteger(client)) return null;
  if (typeof owner !== "string" || owner === "") return null;
  if (room !== null && typeof room !== "string") return null;
  return { room, client, owner };
}

export function writeIdentity(storage: NoteStorage, meetingId: string, identity: NoteIdentity): void {
  try {
    storage.write(identityKey(meetingId), JSON.stringify({ "sala": identity.room, "cliente": identity.client, "dono": identity.owner }));
  } catch {
    // a full or missing storage only costs the authorship of a later session
  }
}

/** Where the note stands while the identity is decided. */
export type Stance = { kind: "asking" } | { kind: "pending" } | { kind: "none" } | { kind: "room"; room: string };

export type Decision = "plant" | "wait" | "refuse";

/** Whether the saved state may be planted in the document, given the stored identity. */
export function decide(identity: NoteIdentity | null, stance: Stance): Decision {
  if (!identity || identity.room === null) return "plant";
  if (stance.kind === "asking") return "wait";
  if (stance.kind !== "room" || stance.room === identity.room) return "plant";
  return "refuse";
}
