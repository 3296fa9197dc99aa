import type { EditorState, TransactionSpec } from "@codemirror/state";
import { format } from "./formatting";
import { applied, stateOf, written } from "./testState";

type Command = (state: EditorState) => TransactionSpec | null;

const BLUE = "#2563eb";
const RED = "#dc2626";
const YELLOW = "#a16207";
const red = (text: string) => `<span style="color:${RED}">${text}</span>`;
const blue = (text: string) => `<span style="color:${BLUE}">${text}</span>`;
const yellow = (text: string) => `<mark style="background-color:${YELLOW};color:#ffffff">${text}</mark>`;

describe("formatting commands", () => {
  it.each<[string, string, Command, string]>([
    ["bold leaves the spaces at both ends outside", "a« word »b", format.bold, "a **«word»** b"],
    ["bold on a whole **word** takes the marks away", "«**word**»", format.bold, "«word»"],
    ["bold on a word inside its marks takes them away", "**wo‸rd**", format.bold, "«word»"],
    ["bold works line by line", "«one\ntwo»", format.bold, "**«one»**\n**«two»**"],
    ["bold on every selection", "«a» b «c»", format.bold, "**«a»** b **«c»**"],
    ["bold where there is no word puts the marks around the cursor", "a ‸ b", format.bold, "a **‸** b"],
    ["italic inside bold adds underscores", "**«word»**", format.italic, "**_«word»_**"],
    ["italic takes a single star away", "*«word»*", format.italic, "«word»"],
    ["italic takes underscores at both ends away", "«_word_»", format.italic, "«word»"],
    ["italic inside bold italic takes one star away", "***«word»***", format.italic, "**«word»**"],
    ["strike toggles tildes", "«gone»", format.strike, "~~«gone»~~"],
    ["strike off", "~~«gone»~~", format.strike, "«gone»"],
    ["underline on", "«x»", format.underline, "<u>«x»</u>"],
    ["underline off, with other tags in between", "<u><span style=\"color:#dc2626\">«x»</span></u>", format.underline, red("«x»")],
    ["colour wraps the piece", "«red»", format.color(RED), red("«red»")],
    ["another colour rewrites the tag", red("«word»"), format.color(BLUE), blue("«word»")],
    ["the same colour takes the tag away", red("«word»"), format.color(RED), "«word»"],
    ["no colour takes the tag away", red("«word»"), format.color(null), "«word»"],
    ["a piece that holds the tags counts as wrapped", `«${red("word")}»`, format.color(null), "«word»"],
    ["colour tags inside the piece give way to the new one", `«a ${red("b")} c»`, format.color(BLUE), blue("«a b c»")],
    [
      "a colour that crosses the piece's edge keeps its outside part",
      `<span style="color:${RED}">ab «cd</span> ef»`,
      format.color(BLUE),
      `<span style="color:${RED}">ab </span>${blue("«cd ef»")}`,
    ],
    ["the yellow background toggles on", "«hi»", format.background(YELLOW), yellow("«hi»")],
    ["and off", yellow("«hi»"), format.background(YELLOW), "«hi»"],
    ["an older stored yellow counts as yellow", '<mark style="background-color:#fef08a;color:#ffffff">«hi»</mark>', format.background(YELLOW), "«hi»"],
    ["a mark without a background is yellow", "<mark>«hi»</mark>", format.background(YELLOW), "«hi»"],
    ["clearing takes tags and emphasis marks away", "«**a** <u>b</u> ~~c~~ _d_»", format.clear, "«a b c d»"],
    ["clearing touches only what the piece touches", "**a** «b» *c*", format.clear, "**a** «b» *c*"],
  ])("%s", (_name, before, run, after) => {
    expect(written(applied(stateOf(before), run(stateOf(before))))).toBe(after);
  });

  it("declines where there is nothing to work on", () => {
    expect(format.bold(stateOf("«   »"))).toBeNull();
    expect(format.clear(stateOf("a ‸ b"))).toBeNull();
  });
});
