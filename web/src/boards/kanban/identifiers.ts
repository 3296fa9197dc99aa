// The kanban model shared by the boards screens: what a card is called. A board's kanban has
// a prefix made from the board's title, and each card is the prefix, "-" and its number ("#"
// and the number when the prefix is empty). Kanbans embedded in notes have no prefix.

/** Words left out of a prefix (unless written all in capitals with more than one letter). */
const PALAVRAS_VAZIAS = new Set([
  "a", "o", "as", "os", "e", "de", "da", "do", "das", "dos", "em", "para", "com",
  "the", "of", "and", "for", "to", "in", "on",
]);

const semAcentos = (texto: string) => texto.normalize("NFD").replace(/\p{M}+/gu, "");
const soDigitos = (palavra: string) => /^[0-9]+$/.test(palavra);

/** The prefix of a board's kanban, from its title ("" when the title has no letters or digits). */
export function prefixoDoKanban(titulo: string): string {
  const palavras = semAcentos(titulo)
    .split(/[^A-Za-z0-9]+/)
    .filter((p) => p.length > 0);
  const fortes = palavras.filter((p) => {
    if (!PALAVRAS_VAZIAS.has(p.toLowerCase())) return true;
    return p.length > 1 && p === p.toUpperCase() && /[A-Z]/.test(p);
  });
  const usadas = fortes.length > 0 ? fortes : palavras;
  if (usadas.length === 0) return "";
  if (usadas.length === 1) {
    const [palavra] = usadas;
    return (soDigitos(palavra) ? palavra : palavra.slice(0, 2)).toUpperCase();
  }
  return usadas
    .slice(0, 4)
    .map((p) => (soDigitos(p) ? p : p[0]))
    .join("")
    .toUpperCase();
}

/** A card's identifier: "PRE-12", or "#12" without a prefix. */
export function identificadorDoCartao(prefixo: string, numero: number): string {
  return prefixo ? `${prefixo}-${numero}` : `#${numero}`;
}
