// Turning a command's error code into a message on screen.
import type { TFunction } from "i18next";

/** The short code carried by a failed command (a text), or null when the failure is not a text. */
export function errorCode(error: unknown): string | null {
  return typeof error === "string" ? error : null;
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
  const text = typeof code === "string" ? code : "";
  return errorTextFrom(t, [`${group}.errors.`], text, `${group}.errors.unknown`);
}
