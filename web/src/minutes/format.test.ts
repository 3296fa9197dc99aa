import i18n from "i18next";
import { formatSize, minutesErrorText, templateNameOf, templatesErrorText, versionAt } from "./format";

describe("minutes formats", () => {
  it.each([
    [0, "0 B"],
    [1023, "1023 B"],
    [1024, "1 KB"],
    [1536, "2 KB"],
    [1048575, "1024 KB"],
    [1048576, "1.0 MB"],
    [20 * 1024 * 1024 + 300_000, "20.3 MB"],
  ])("a size of %i bytes reads %s", (bytes, text) => {
    expect(formatSize(bytes)).toBe(text);
  });

  it("numbers versions by position, the newest highest", () => {
    expect([0, 1, 2].map((i) => versionAt(i, 3))).toEqual([3, 2, 1]);
  });

  it.each([
    ["Ata de diretoria.docx", "Ata de diretoria"],
    ["X.DOCX", "X"],
    ["  Relatório .DocX", "Relatório"],
    [".docx", ".docx"],
    ["  .docx", "  .docx"],
    ["modelo.docx.docx", "modelo.docx"],
    ["sem extensão", "sem extensão"],
  ])("the file %j is sent as the template %j", (file, name) => {
    expect(templateNameOf(file)).toBe(name);
  });
});

describe("minutes errors", () => {
  const en = i18n.getFixedT("en");
  const pt = i18n.getFixedT("pt");

  it("the minutes tab translates a whole code and shows any other text as it is", () => {
    expect(minutesErrorText(en, "fetch")).toBe("Couldn't reach the server.");
    expect(minutesErrorText(pt, "tipo_inexistente")).toBe("Este tipo de reunião não existe mais.");
    expect(minutesErrorText(en, "sem_transcricao")).toBe("sem_transcricao");
    expect(minutesErrorText(en, "tipo_inexistente: m")).toBe("tipo_inexistente: m");
  });

  it.each([
    ["arquivo_grande", "en", "The template is over 20 MB.", null],
    ["arquivo_grande", "pt", "O modelo passa de 20 MB.", null],
    ["tipo_inexistente: o tipo foi apagado", "en", "This meeting type no longer exists.", "o tipo foi apagado"],
    ["desconhecido: explicação", "en", "explicação", null],
    [": só a mensagem", "en", "só a mensagem", null],
    ["413", "en", "413", null],
    ["500: falhou: de novo", "en", "falhou: de novo", null],
  ])("the templates tab shows %j as its code's text and detail", (error, lang, text, detail) => {
    expect(templatesErrorText(lang === "pt" ? pt : en, error)).toEqual({ text, detail });
  });
});
