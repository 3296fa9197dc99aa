// The colour each person has in a shared note: derived from the e-mail alone, so every machine
// paints the same person the same way without asking anyone.

/** "hsl(<hue> 70% 55%)", the hue from a 31-based hash of the e-mail's UTF-16 code units. */
export function emailColor(email: string): string {
  let h = 0;
  for (let i = 0; i < email.length; i++) h = (Math.imul(h, 31) + email.charCodeAt(i)) | 0;
  return `hsl(${Math.abs(h) % 360} 70% 55%)`;
}

/** The light variant behind another person's selection. */
export function lightColor(color: string): string {
  return color.replace("55%)", "88%)");
}

/** The colour of dots beyond the third author of a line. */
export const MUTED_COLOR = "hsl(0 0% 70%)";
