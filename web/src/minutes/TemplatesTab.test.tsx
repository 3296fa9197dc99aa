import { act, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import i18n from "i18next";
import { minutesTemplate as template } from "../test/minutes";
import { answer, callsOf, emit, fail, settled } from "../test/fakeBridge";
import { TEMPLATES_POLL_MS, TemplatesTab } from "./TemplatesTab";

async function settle() {
  await act(async () => {
    await settled();
  });
}

async function renderTab(typeId: string | null = "tipo-1") {
  const view = render(<TemplatesTab typeId={typeId} />);
  await settle();
  return view;
}

const row = (id: string) => document.querySelector<HTMLElement>(`li[data-template-id="${id}"]`)!;

beforeEach(() => {
  answer("list_ata_templates", [template("m1", { sizeBytes: 0 }), template("m2", { name: "Ata resumida", version: 3 })]);
  answer("close_ata_template", null);
});
afterEach(async () => {
  vi.useRealTimers();
  await act(() => i18n.changeLanguage("en"));
});

describe("templates tab", () => {
  it("lists the templates with their version and size, or says there are none", async () => {
    const view = await renderTab();
    expect(row("m1")).toHaveTextContent("Modelo m1version 1 · 0 B");
    expect(row("m2")).toHaveTextContent("Ata resumidaversion 3 · 2 KB");
    view.unmount();
    answer("list_ata_templates", []);
    await renderTab();
    expect(screen.getByTestId("modelos-vazio")).toHaveTextContent("No templates for this meeting type yet.");
  });

  it("asks to save the type first while it has no id", async () => {
    await act(() => i18n.changeLanguage("pt"));
    await renderTab(null);
    expect(screen.getByText("Salve o tipo de reunião antes de cadastrar modelos de ata.")).toBeInTheDocument();
    expect(callsOf("list_ata_templates")).toHaveLength(0);
  });

  it("uploads a picked .docx under its name, and the same file can be picked again", async () => {
    const user = userEvent.setup();
    answer("upload_ata_template", template("m3"));
    await renderTab();
    const picker = screen.getByTestId("modelo-arquivo") as HTMLInputElement;
    expect(picker.accept).toBe(".docx");
    const file = new File([new Uint8Array([0x50, 0x4b, 0x03, 0x04, 0xff])], " Ata de diretoria .DOCX");
    await user.upload(picker, file);
    await settle();
    expect(callsOf("upload_ata_template")[0].args).toEqual({
      meetingTypeId: "tipo-1",
      name: "Ata de diretoria",
      description: null,
      content: "UEsDBP8=",
    });
    expect(picker.value).toBe("");
    expect(callsOf("list_ata_templates")).toHaveLength(2);
    await user.upload(picker, new File(["x"], ".docx"));
    await settle();
    expect(callsOf("upload_ata_template")[1].args.name).toBe(".docx");
  });

  it.each([
    ["arquivo_grande", "en", "The template is over 20 MB.", null],
    ["arquivo_grande", "pt", "O modelo passa de 20 MB.", null],
    ["tipo_inexistente: apagado ontem", "en", "This meeting type no longer exists.", "apagado ontem"],
    ["413", "en", "413", null],
  ])("an upload refused with %j shows the code's text and its detail", async (code, lang, text, detail) => {
    const user = userEvent.setup();
    await act(() => i18n.changeLanguage(lang));
    fail("upload_ata_template", code);
    await renderTab();
    await user.upload(screen.getByTestId("modelo-arquivo"), new File(["x"], "a.docx"));
    await settle();
    const error = screen.getByTestId("modelos-erro");
    expect(error.firstChild).toHaveTextContent(text);
    expect(error.childNodes).toHaveLength(detail ? 2 : 1);
    if (detail) expect(error.lastChild).toHaveTextContent(detail);
    // The list loaded again does not hide why the upload failed.
    expect(callsOf("list_ata_templates")).toHaveLength(2);
  });

  it("shows the upload under way", async () => {
    const user = userEvent.setup();
    let done: (v: unknown) => void = () => undefined;
    answer("upload_ata_template", () => new Promise((r) => (done = r)));
    await renderTab();
    await user.upload(screen.getByTestId("modelo-arquivo"), new File(["x"], "a.docx"));
    expect(screen.getByRole("button", { name: "Uploading…" })).toBeDisabled();
    await act(async () => done(template("m3")));
    await settle();
    expect(screen.getByRole("button", { name: "Upload a Word template" })).toBeEnabled();
  });

  it("asks before deleting a template, which leaves the server for everyone", async () => {
    const user = userEvent.setup();
    answer("delete_ata_template", null);
    await renderTab();
    await user.click(within(row("m2")).getByRole("button", { name: "Delete" }));
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveTextContent("Delete this template?");
    expect(dialog).toHaveTextContent("The Ata resumida template will be removed from the server for good, for everyone who uses this meeting type");
    await user.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(callsOf("delete_ata_template")).toHaveLength(0);

    answer("list_ata_templates", [template("m1")]);
    await user.click(within(row("m2")).getByRole("button", { name: "Delete" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await settle();
    expect(callsOf("delete_ata_template")[0].args).toEqual({ templateId: "m2" });
    expect(row("m2")).toBeNull();
  });

  it("a template someone else edits cannot be edited or deleted here", async () => {
    answer("list_ata_templates", [template("m1", { editando: { email: "bruno@zel.app", name: "Bruno Lima" } })]);
    await renderTab();
    expect(within(row("m1")).getByTestId("modelo-travado")).toHaveTextContent("Bruno Lima is editing");
    expect(within(row("m1")).getByRole("button", { name: "Edit" })).toBeDisabled();
    expect(within(row("m1")).getByRole("button", { name: "Delete" })).toBeDisabled();
  });

  it("edits under a notice, with Done instead of Edit, and loads again after a failed open", async () => {
    const user = userEvent.setup();
    answer("open_ata_template", template("m1"));
    await renderTab();
    await user.click(within(row("m1")).getByRole("button", { name: "Edit" }));
    expect(callsOf("open_ata_template")[0].args).toEqual({ templateId: "m1" });
    await act(() => emit("ata:template", { templateId: "m1", estado: "enviando", version: null, codigo: null, detalhe: null }));
    expect(within(row("m1")).getByTestId("modelo-aviso")).toHaveTextContent("Sending what you saved…");
    expect(within(row("m1")).getByRole("button", { name: "Delete" })).toBeDisabled();
    await user.click(within(row("m1")).getByRole("button", { name: "Done" }));
    expect(callsOf("close_ata_template")).toHaveLength(1);
    await act(() => emit("ata:template", { templateId: "m1", estado: "erro", version: null, codigo: "arquivo_grande", detalhe: "x" }));
    expect(within(row("m1")).getByTestId("modelo-aviso")).toHaveTextContent("The template is over 20 MB.");
    // The lock given back: the list is asked again (a load during the edit showed this lock).
    const before = callsOf("list_ata_templates").length;
    await act(() => emit("ata:template", { templateId: "m1", estado: "fechado", version: null, codigo: null, detalhe: null }));
    await settle();
    expect(callsOf("list_ata_templates").length).toBe(before + 1);
    expect(within(row("m1")).queryByTestId("modelo-aviso")).toBeNull();
    expect(within(row("m1")).getByRole("button", { name: "Edit" })).toBeEnabled();

    fail("open_ata_template", "outro_editando");
    const loads = callsOf("list_ata_templates").length;
    await user.click(within(row("m2")).getByRole("button", { name: "Edit" }));
    await settle();
    expect(screen.getByTestId("modelos-erro")).toHaveTextContent("Someone else took over this template.");
    expect(callsOf("list_ata_templates").length).toBe(loads + 1);
  });

  it("asks for the list again every 30 seconds while open", async () => {
    vi.useFakeTimers();
    const view = render(<TemplatesTab typeId="tipo-1" />);
    await act(async () => vi.advanceTimersByTimeAsync(0));
    expect(callsOf("list_ata_templates")).toHaveLength(1);
    await act(async () => vi.advanceTimersByTimeAsync(TEMPLATES_POLL_MS - 1));
    expect(callsOf("list_ata_templates")).toHaveLength(1);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(callsOf("list_ata_templates")).toHaveLength(2);
    view.unmount();
    expect(callsOf("close_ata_template")).toHaveLength(1);
    await act(async () => vi.advanceTimersByTimeAsync(TEMPLATES_POLL_MS));
    expect(callsOf("list_ata_templates")).toHaveLength(2);
  });
});
