// The colours of labels and columns as the current theme shows them.
import { SHADES, type Color } from "./document";

const isDarkTheme = () => typeof document !== "undefined" && document.documentElement.classList.contains("dark");

/** A label or column colour as the current theme shows it. */
export const shadeOf = (color: Color) => (isDarkTheme() ? SHADES[color].dark : SHADES[color].light);
