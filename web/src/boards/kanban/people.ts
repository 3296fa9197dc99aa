// The board's people as the kanban offers them: the people a card can be given (assignees and
// person properties) and the groups of a view grouped by a person field, named after them.
import type { Card, Person } from "./document";
import { suggestedName } from "./mentions";
import { groupCards, type Group, type FieldReader } from "./views";

/**
 * The board's people and the e-mails already given, each e-mail once (lower case), the board's
 * people first in their order; an e-mail nobody on the board has keeps its own name.
 */
export function offeredPeople(boardPeople: Person[], given: string[]): Person[] {
  const byEmail = new Map<string, Person>();
  for (const p of boardPeople) {
    const email = p.email.trim().toLowerCase();
    if (email && !byEmail.has(email)) byEmail.set(email, { email, name: p.name });
  }
  for (const e of given) {
    const email = e.trim().toLowerCase();
    if (email && !byEmail.has(email)) byEmail.set(email, { email, name: "" });
  }
  return [...byEmail.values()];
}

/** Groups as `groupCards` makes them, with the board's people among a person field's groups, each named. */
export function groupWithPeople(reader: FieldReader, cards: Card[], field: string | null, people: Person[]): Group[] {
  const byPerson = field !== null && reader.fieldType(field) === "pessoa";
  const groups = groupCards(reader, cards, field, byPerson ? people.map((p) => p.email) : []);
  if (!byPerson) return groups;
  const names = new Map(people.map((p) => [p.email.toLowerCase(), suggestedName(p)]));
  return groups.map((g) => (g.empty ? g : { ...g, name: names.get(g.value) ?? g.value }));
}
