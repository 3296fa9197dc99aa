import { fromBase64, toBase64 } from "./base64";

describe("base64", () => {
  it("encodes bytes as standard base64 across slice boundaries, and reads them back", () => {
    const bytes = new Uint8Array(32768 * 2 + 5).map((_, i) => (i * 7 + 3) & 0xff);
    expect(toBase64(bytes)).toBe(Buffer.from(bytes).toString("base64"));
    expect(toBase64(new Uint8Array([0xfb, 0xff]))).toBe("+/8=");
    expect(toBase64(new Uint8Array())).toBe("");
    expect(fromBase64(toBase64(bytes))).toEqual(bytes);
  });
});
