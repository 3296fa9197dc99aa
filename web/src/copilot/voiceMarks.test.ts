import { describe, expect, it } from "vitest";
import i18n from "i18next";
import { replaceVoiceMarks } from "./voiceMarks";

describe("replaceVoiceMarks", () => {
  const en = i18n.getFixedT("en");
  const pt = i18n.getFixedT("pt");
  const english = (label: string) => en("meetings.speakerLabeled", { label });
  const portuguese = (label: string) => pt("meetings.speakerLabeled", { label });
  it.each([
    ["@A disse que sim e @B não", { A: "Ana" }, english, "Ana disse que sim e Speaker B não"],
    ["@ABCD fica", { ABCD: "x", ABC: "y" }, english, "@ABCD fica"],
    ["@AB1 fica", { AB: "Ana" }, english, "@AB1 fica"],
    ["@AB_ fica", { AB: "Ana" }, english, "@AB_ fica"],
    ["(@AB), de novo @AB.", { AB: "Ana" }, english, "(Ana), de novo Ana."],
    ["mail me@ACME.com", {}, english, "mail me@ACME.com"],
    ["@Z", {}, portuguese, "Participante Z"],
    ["Participante B confirmou", { B: "Bia" }, english, "Bia confirmou"],
    ["Participante B confirmou", {}, english, "Participante B confirmou"],
    ["XParticipante B e Participante BB1", { B: "Bia", BB: "Beto" }, english, "XParticipante B e Participante BB1"],
    ["@constructor e @A", {}, english, "@constructor e Speaker A"],
  ])("%s", (text, names, fallback, expected) => {
    expect(replaceVoiceMarks(text, names, fallback)).toBe(expected);
  });
});
