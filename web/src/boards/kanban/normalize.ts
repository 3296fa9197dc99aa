// How the kanban compares texts: searches, mentions and property names match without accents
// or case.

/** Accents removed, lower case. */
export const normalize = (text: string) => text.normalize("NFD").replace(/\p{M}+/gu, "").toLowerCase();
