import * as Y from "yjs";
import { Kanban } from "./document";
import { toggleMember, createProperty } from "./properties";
import { groupWithPeople, offeredPeople } from "./people";
import { FieldReader } from "./views";

const ANA = { email: "Ana.Souza@zel.app", name: "Ana  Souza" };
const BRUNO = { email: "bruno.lima@zel.app", name: "" };

describe("the board's people in a kanban", () => {
  it("offers the board's people first, then e-mails already given, each once in lower case", () => {
    expect(offeredPeople([ANA, BRUNO, { email: "ana.souza@zel.app", name: "Outra" }], ["carla@fora.com", "ana.souza@zel.app"])).toEqual([
      { email: "ana.souza@zel.app", name: "Ana  Souza" },
      { email: "bruno.lima@zel.app", name: "" },
      { email: "carla@fora.com", name: "" },
    ]);
  });

  it.each([["responsaveis"], ["pessoa"]])("groups by %s with a group for each member, named, even without cards, and the empty group last", (field) => {
    const k = new Kanban(new Y.Doc());
    const [a] = k.createColumns(["A"]);
    const created = field === "pessoa" ? createProperty(k, { name: "Revisor", type: "pessoa" }) : null;
    const propertyId = created && "id" in created ? created.id : null;
    const give = (card: string, email: string) => (propertyId ? toggleMember(k, card, propertyId, email) : k.toggleAssignee(card, email));
    const one = k.addCard(a, "Um");
    const two = k.addCard(a, "Dois");
    k.addCard(a, "Três");
    give(one, "carla@fora.com");
    give(two, "carla@fora.com");
    give(two, "ana.souza@zel.app");
    const reader = new FieldReader(k);
    const groups = groupWithPeople(reader, k.allCards(), propertyId ?? field, [ANA, BRUNO]);
    expect(groups.map((g) => [g.value, g.name, g.empty, g.cards.map((c) => c.title).sort()])).toEqual([
      ["ana.souza@zel.app", "Ana Souza", false, ["Dois"]],
      ["bruno.lima@zel.app", "bruno.lima", false, []],
      ["carla@fora.com", "carla@fora.com", false, ["Dois", "Um"]],
      ["", "", true, ["Três"]],
    ]);
    expect(new Set(groups.slice(0, 3).map((g) => g.color)).size).toBe(3);
  });

  it("leaves other groupings as they are", () => {
    const k = new Kanban(new Y.Doc());
    const [a] = k.createColumns(["A"]);
    k.addCard(a, "Um");
    expect(groupWithPeople(new FieldReader(k), k.allCards(), "status", [ANA]).map((g) => g.name)).toEqual(["A"]);
  });
});
