// Base64 (standard alphabet, "=" padding), strict on reading: anything else reads as null.
// The shared note's and the boards' binary updates and uploaded minutes templates go through it.
// Where the engine has them, its own base64 functions do the work (a board's whole document is
// megabytes); elsewhere bytes are turned into characters 32,768 at a time.

// With a length that is a multiple of four: whole groups, the last one "xx==" or "xxx=" at most.
const ALPHABET = /^[A-Za-z0-9+/]*={0,2}$/;

type NativeBase64 = {
  fromBase64?: (text: string) => Uint8Array;
};
const native = () => Uint8Array as unknown as NativeBase64;

export function toBase64(bytes: Uint8Array): string {
  const own = (bytes as Uint8Array & { toBase64?: () => string }).toBase64;
  if (typeof own === "function") return own.call(bytes);
  let binary = "";
  const chunk = 0x8000;
  for (let i = 0; i < bytes.length; i += chunk) binary += String.fromCharCode(...bytes.subarray(i, i + chunk));
  return btoa(binary);
}

export function fromBase64(text: unknown): Uint8Array | null {
  if (typeof text !== "string" || text === "" || text.length % 4 !== 0 || !ALPHABET.test(text)) return null;
  const { fromBase64: decode } = native();
  if (typeof decode === "function") return decode.call(Uint8Array, text);
  const binary = atob(text);
  const out = new Uint8Array(binary.length);
  for (let i = 0; i < binary.length; i++) out[i] = binary.charCodeAt(i);
  return out;
}
