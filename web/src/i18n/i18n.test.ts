import i18n from "i18next";
import { errorCode, errorText, errorTextFrom } from "./errors";
import { groups } from "./index";
import type { TextTree } from "./types";

function keys(tree: TextTree, prefix = ""): string[] {
  return Object.entries(tree).flatMap(([k, v]) => (typeof v === "string" ? [prefix + k] : keys(v, `${prefix}${k}.`)));
}

describe("interface texts", () => {
  it("has the 21 groups, each with the same keys in both languages", () => {
    expect(Object.keys(groups)).toHaveLength(21);
    for (const [name, group] of Object.entries(groups)) {
      expect(keys(group.pt).sort(), name).toEqual(keys(group.en).sort());
    }
  });

  it("picks plural forms by count and fills placeholders", () => {
    const t = i18n.getFixedT("pt");
    expect(t("shell.unreadNotices", { count: 1 })).toBe("1 aviso não lido");
    expect(t("shell.unreadNotices", { count: 12 })).toBe("12 avisos não lidos");
    expect(t("update.sub", { version: "<2.0>" })).toBe("A versão <2.0> está pronta para instalar.");
  });

  it("shows a known code's text and the group's unknown text for any other", () => {
    const t = i18n.getFixedT("en");
    expect(errorText(t, "login", "denied")).toBe("Sign-in canceled.");
    expect(errorText(t, "login", "nunca_visto")).toBe("Something went wrong signing in. Try again.");
    expect(errorText(t, "login", { code: 7 })).toBe("Something went wrong signing in. Try again.");
    expect(errorText(t, "login", { code: "denied", rejectedText: "x" })).toBe("Sign-in canceled.");
    expect(errorCode({ code: "melhorada_mudou", rejectedText: "meu texto" })).toBe("melhorada_mudou");
    expect(errorCode(null)).toBeNull();
    expect(errorCode(["x"])).toBeNull();
    expect(errorTextFrom(t, ["audio.errors.", "login.errors."], "network", "login.errors.unknown")).toBe(
      "No connection to the ZEL server.",
    );
  });
});
