// The kanban model shared by the boards screens: what a card is called. A board's kanban has
// a prefix made from the board's title, and each card is the prefix, "-" and its number ("#"
// and the number when the prefix is empty). Kanbans embedded in notes have no prefix.

/** Words left out of a prefix (unless written all in capitals with more than one letter). */
const STOP_WORDS = new Set([
  "a", "o", "as", "os", "e", "de", "da", "do", "das", "dos", "em", "para", "com",
  "the", "of", "and", "for", "to", "in", "on",
]);

const withoutAccents = (text: string) => text.normalize("NFD").replace(/\p{M}+/gu, "");
const digitsOnly = (word: string) => /^[0-9]+$/.test(word);

/** The prefix of a board's kanban, from its title ("" when the title has no letters or digits). */
export function kanbanPrefix(title: string): string {
  const words = withoutAccents(title)
    .split(/[^A-Za-z0-9]+/)
    .filter((p) => p.length > 0);
  const strong = words.filter((p) => {
    if (!STOP_WORDS.has(p.toLowerCase())) return true;
    return p.length > 1 && p === p.toUpperCase() && /[A-Z]/.test(p);
  });
  const used = strong.length > 0 ? strong : words;
  if (used.length === 0) return "";
  if (used.length === 1) {
    const [word] = used;
    return (digitsOnly(word) ? word : word.slice(0, 2)).toUpperCase();
  }
  return used
    .slice(0, 4)
    .map((p) => (digitsOnly(p) ? p : p[0]))
    .join("")
    .toUpperCase();
}

/** A card's identifier: "PRE-12", or "#12" without a prefix. */
export function cardIdentifier(prefix: string, number: number): string {
  return prefix ? `${prefix}-${number}` : `#${number}`;
}
