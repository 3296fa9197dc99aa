// A long meeting note for the typing benchmark.

/** A note of at least `size` characters with everything notes hold: headings, lists, tasks, tables, tags, code. */
export function longNote(size: number): string {
  const parts: string[] = [];
  let length = 0;
  for (let i = 0; length < size; i++) {
    const section = [
      `## Assunto ${i}`,
      "",
      `Conversamos sobre o **orçamento ${i}** e o _prazo_ da entrega; ver [a proposta](https://example.test/p/${i}) e \`item-${i}\`.`,
      `A <span style="color:#2563eb">decisão</span> ficou com <mark style="background-color:#a16207;color:#ffffff">a equipe</mark> e <u>o cliente</u>.`,
      "",
      `- [ ] revisar o contrato ${i}`,
      `- [x] enviar a ata ${i}`,
      `  * [X] conferir ~~o valor~~ os valores`,
      `1. passo um`,
      `2. passo dois`,
      "",
      `> ${"Uma fala importante da reunião, anotada para depois. ".repeat(2)}`,
      "",
      ...(i % 5 === 0 ? ["| Nome | Papel | Prazo |", "| --- | --- | --- |", `| Ana | **dona** | dia ${i} |`, "| Bruno | apoio |", ""] : []),
      ...(i % 7 === 0 ? ["```ts", `const total${i} = soma(itens);`, "```", ""] : []),
      ...(i % 11 === 0 ? ["---", ""] : []),
    ].join("\n");
    parts.push(section);
    length += section.length + 1;
  }
  return parts.join("\n");
}
