// Turning a command's error code into a message on screen.
import type { TFunction } from "i18next";

/**
 * The short code carried by a failed command: the text itself, or the `code` of a failure that
 * carries more (a conflict answers its code with the texts involved); null otherwise.
 */
export function errorCode(error: unknown): string | null {
  if (typeof error === "string") return error;
  if (typeof error === "object" && error !== null && "code" in error) {
    const code = (error as { code: unknown }).code;
    return typeof code === "string" ? code : null;
  }
  return null;
}

/**
 * The first of `prefixes` + code that has a text, else the text of `fallbackKey`.
 * Prefixes are written with their trailing dot: "meetings.errors.".
 */
export function errorTextFrom(t: TFunction, prefixes: readonly string[], code: string, fallbackKey: string): string {
  for (const prefix of prefixes) {
    const key = prefix + code;
    if (code === "") continue;
    const text: unknown = t(key, { returnObjects: true, defaultValue: "" });
    if (typeof text === "string" && text !== "") return text;
  }
  return t(fallbackKey);
}

/** The group's text for the code, or the group's `unknown` text when it has none. */
export function errorText(t: TFunction, group: string, code: unknown): string {
  const text = errorCode(code) ?? "";
  return errorTextFrom(t, [`${group}.errors.`], text, `${group}.errors.unknown`);
}
