import shell from "../i18n/groups/shell";
import { builtInModules } from "./modules";

describe("the module rail's cards", () => {
  it("describe each built-in module by what it does", () => {
    const modules = builtInModules(null);
    expect(modules.map((m) => [m.id, m.descriptionKey])).toEqual([
      ["chat", "shell.moduleInfo.chat"],
      ["meetings", "shell.moduleInfo.meetings"],
      ["notes", "shell.moduleInfo.notes"],
      ["boards", "shell.moduleInfo.boards"],
    ]);
    expect((shell.en.moduleInfo as Record<string, string>).meetings).toMatch(/^Record, transcribe and take notes/);
  });
});
