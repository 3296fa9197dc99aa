import * as Y from "yjs";
import { dotsOf, lineMarks, percentOf } from "./authorship";
import { emailColor, lightColor, MUTED_COLOR } from "./colors";
import { fromBase64, toBase64 } from "../lib/base64";

/** A document whose text is written in turns by several clients; "authors" maps them. */
function written(turns: Array<[client: number, text: string]>, authors: Record<number, string>) {
  const doc = new Y.Doc();
  const text = doc.getText("shared");
  for (const [client, piece] of turns) {
    doc.clientID = client;
    text.insert(text.length, piece);
  }
  doc.clientID = 999;
  const map = doc.getMap<string>("authors");
  for (const [client, email] of Object.entries(authors)) map.set(client, email);
  return { text, map };
}

describe("line authorship", () => {
  it("counts each author's characters per line, most first, line breaks and unknown clients for nobody", () => {
    const { text, map } = written(
      [
        [1, "a".repeat(30)],
        [2, "b".repeat(10) + "\n"],
        [3, "nobody knows\n"],
        [2, "zz"],
        [1, "zz"],
      ],
      { 1: "ana@x", 2: "bruno@x" },
    );
    const marks = lineMarks(text, map);
    expect(marks).toHaveLength(3);
    expect(marks[0]).toEqual({ top: "ana@x", authors: [["ana@x", 30], ["bruno@x", 10]] });
    expect(marks[1]).toBeNull();
    // A tie goes to the e-mail first in order.
    expect(marks[2]).toEqual({ top: "ana@x", authors: [["ana@x", 2], ["bruno@x", 2]] });
    expect(percentOf(marks[0]!, 30)).toBe(75);
    expect(percentOf(marks[0]!, 10)).toBe(25);
    expect(dotsOf(marks[0]!, emailColor)).toEqual([
      { color: emailColor("ana@x"), size: 5 },
      { color: emailColor("bruno@x"), size: 5 },
    ]);
  });

  it("skips deleted text", () => {
    const { text, map } = written([[1, "keep"], [2, "gone"]], { 1: "ana@x", 2: "bruno@x" });
    text.delete(4, 4);
    expect(lineMarks(text, map)).toEqual([{ top: "ana@x", authors: [["ana@x", 4]] }]);
  });

  it.each([
    [1, [6]],
    [2, [5, 5]],
    [3, [4, 4, 4]],
    [5, [4, 4, 4]],
  ])("draws %i author(s) as dots of %j px", (n, sizes) => {
    const authors = Array.from({ length: n }, (_, i) => [`p${i}@x`, 10 - i] as [string, number]);
    const dots = dotsOf({ top: authors[0][0], authors }, emailColor);
    expect(dots.map((d) => d.size)).toEqual(sizes);
    if (n > 3) expect(dots[2].color).toBe(MUTED_COLOR);
  });
});

describe("colours and codec", () => {
  it("derives the colour from the e-mail", () => {
    expect(emailColor("")).toBe("hsl(0 70% 55%)");
    expect(emailColor("a")).toBe("hsl(97 70% 55%)");
    expect(emailColor("ana.souza@zel.app")).toBe(emailColor("ana.souza@zel.app"));
    expect(lightColor("hsl(97 70% 55%)")).toBe("hsl(97 70% 88%)");
  });

  it("reads only strict base64", () => {
    const bytes = new Uint8Array([0, 1, 2, 250, 251]);
    expect(fromBase64(toBase64(bytes))).toEqual(bytes);
    for (const bad of ["", "AAE", "AA E=", "A===", "@@@@", 7, null]) expect(fromBase64(bad)).toBeNull();
  });
});
