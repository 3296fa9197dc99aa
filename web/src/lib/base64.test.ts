import { fromBase64, toBase64 } from "./base64";

describe("base64", () => {
  it("encodes bytes as standard base64 across slice boundaries, and reads them back", () => {
    const bytes = new Uint8Array(32768 * 2 + 5).map((_, i) => (i * 7 + 3) & 0xff);
    expect(toBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    expect(toBase64(new Uint8Array([0xfb, 0xff]))).toBe("+/8=");
    expect(toBase64(new Uint8Array())).toBe("");
    expect(fromBase64(toBase64(bytes))).toEqual(bytes);
  });

  // Read by the engine's own functions when it has them, else by hand: the same answers.
  describe.each([
    ["by hand", undefined],
    ["by the engine", (text: string) => new Uint8Array(Buffer.from(text, "base64"))],
  ])("reads strictly %s", (_how, engine) => {
    const holder = Uint8Array as unknown as { fromBase64?: unknown };
    beforeEach(() => {
      if (engine) holder.fromBase64 = engine;
    });
    afterEach(() => {
      delete holder.fromBase64;
    });
    it.each([
      ["+/8=", [0xfb, 0xff]],
      ["AAA=", [0, 0]],
      ["AA==", [0]],
      ["YWJj", [0x61, 0x62, 0x63]],
      ["", null],
      ["AAA", null],
      ["AA=", null],
      ["A===", null],
      ["AA=A", null],
      ["AAAA====", null],
      ["AA AA==", null],
      ["AA\nA", null],
      ["-_8=", null],
      [42, null],
    ])("%j", (text, bytes) => {
      const read = fromBase64(text);
      expect(read === null ? null : [...read]).toEqual(bytes);
    });
  });
});
