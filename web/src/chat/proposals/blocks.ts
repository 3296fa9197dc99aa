// Reading the note proposals out of a chat answer. The AI writes each proposal as a fenced
// block: five backticks and "zel-anotacao", header lines "name: value", a line "---", the
// note's Markdown, and a line of five backticks. The answer becomes a list of segments: its
// text between the blocks, each complete block, and a last segment for a block still arriving.

export const OPENING = "`````zel-anotacao";
export const CLOSING = "\n`````";

export interface Proposal {
  action: "criar" | "atualizar";
  /** The note to rewrite (updates); null when the header names none. */
  id: string | null;
  title: string;
  /** Folder names from the top down, separated by "/", "›" or ">"; empty for the top. */
  folder: string;
  content: string;
}

export type Segment =
  | { kind: "texto"; text: string }
  | { kind: "proposta"; index: number; proposal: Proposal }
  | { kind: "preparando" };

// The line that ends the header: "---" at the start of a line, then only spaces or tabs.
const SEPARATOR = /(^|\n)---[ \t]*(?=\r?\n|$)/;

export function parseBlock(rawBody: string): Proposal {
  const body = rawBody.replace(/^\r?\n/, "");
  const separator = SEPARATOR.exec(body);
  let header = body;
  let content = "";
  if (separator) {
    const lineStart = separator.index + separator[1].length;
    header = body.slice(0, lineStart);
    content = body.slice(separator.index + separator[0].length).replace(/^\r?\n/, "");
  }
  const fields = new Map<string, string>();
  for (const line of header.split("\n")) {
    const colon = line.indexOf(":");
    if (colon < 1) continue;
    fields.set(line.slice(0, colon).trim().toLowerCase(), line.slice(colon + 1).trim());
  }
  const action = (fields.get("acao") ?? "").toLowerCase().startsWith("atual") ? "atualizar" : "criar";
  return {
    action,
    id: fields.get("id") || null,
    title: fields.get("titulo") ?? "",
    folder: fields.get("pasta") ?? "",
    content,
  };
}

export function splitProposals(text: string): Segment[] {
  const segments: Segment[] = [];
  const pushText = (piece: string) => {
    if (piece.trim() !== "") segments.push({ kind: "texto", text: piece });
  };
  let position = 0;
  let index = 0;
  for (;;) {
    const opening = text.indexOf(OPENING, position);
    if (opening < 0) break;
    pushText(text.slice(position, opening));
    const bodyStart = opening + OPENING.length;
    const closing = text.indexOf(CLOSING, bodyStart);
    if (closing < 0) {
      segments.push({ kind: "preparando" });
      return segments;
    }
    segments.push({ kind: "proposta", index: index++, proposal: parseBlock(text.slice(bodyStart, closing)) });
    position = closing + CLOSING.length;
  }
  pushText(text.slice(position));
  return segments;
}
