import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import i18n from "i18next";
import { RouterProvider, useRouter } from "../shell/router";
import { routeKey, type RouterState } from "../shell/routes";
import { answer, callsOf, fail, settled } from "../test/fakeBridge";
import { MeetingTypeEditor } from "./MeetingTypeEditor";
import { MeetingTypePicker } from "./MeetingTypePicker";
import { MeetingTypesPage } from "./MeetingTypesPage";
import { mt } from "../test/meetingTypes";
import { CLOSED_KEY } from "./tree";

const TYPES = [
  mt("projeto", null, { name: "Projeto", sections: [{ title: "Riscos", instructions: "O que pode dar errado" }] }),
  mt("daily", "projeto", { name: "Daily", context: "Todo dia" }),
  mt("daily-sap", "daily", { name: "Daily SAP" }),
  mt("velho", null, { name: "Antigo", active: false }),
];

function RouteProbe() {
  const { route } = useRouter();
  return <output data-testid="rota">{routeKey(route)}</output>;
}

const atEditor = (typeId?: string): RouterState => ({
  activeModule: "meetings",
  stacks: {
    meetings: [{ kind: "nav", navId: "meetings" }, { kind: "meetingTypes" }, { kind: "meetingType", typeId }],
  },
  direction: "forward",
});

async function settle() {
  await act(async () => {
    await settled();
  });
}

async function renderIn(ui: React.ReactNode, initial?: RouterState) {
  const view = render(
    <RouterProvider initial={initial}>
      {ui}
      <RouteProbe />
    </RouterProvider>,
  );
  await settle();
  return view;
}

const rowNames = () =>
  screen
    .queryAllByRole("row")
    .filter((r) => r.hasAttribute("data-type-id"))
    .map((r) => r.getAttribute("data-type-id"));

// The screens are checked in Portuguese, the texts the product is written in.
beforeAll(() => i18n.changeLanguage("pt"));
afterAll(() => i18n.changeLanguage("en"));
beforeEach(() => {
  answer("list_meeting_types", TYPES);
});

describe("meeting-types list", () => {
  it("shows the tree, opens a row's editor, and counts the types", async () => {
    await renderIn(<MeetingTypesPage />);
    expect(rowNames()).toEqual(["projeto", "daily", "daily-sap", "velho"]);
    expect(screen.getByTestId("contagem-tipos")).toHaveTextContent("4 tipos");
    fireEvent.keyDown(screen.getByText("Daily SAP").closest("tr")!, { key: "Enter" });
    expect(screen.getByTestId("rota")).toHaveTextContent("meetingType:daily-sap");
  });

  it("a collapsed type stays collapsed after a restart; a filter still shows its matching children", async () => {
    const user = userEvent.setup();
    const first = await renderIn(<MeetingTypesPage />);
    const projeto = document.querySelector<HTMLElement>('tr[data-type-id="projeto"]')!;
    await user.click(within(projeto).getByRole("button", { name: "Fechar" }));
    expect(rowNames()).toEqual(["projeto", "velho"]);
    expect(JSON.parse(localStorage.getItem(CLOSED_KEY)!)).toEqual(["projeto"]);
    first.unmount();

    await renderIn(<MeetingTypesPage />);
    expect(rowNames()).toEqual(["projeto", "velho"]);
    await user.type(screen.getByRole("searchbox"), "sap");
    expect(rowNames()).toEqual(["projeto", "daily", "daily-sap"]);
    expect(screen.getByRole("button", { name: "Abrir todos" })).toBeDisabled();
    expect(screen.getByTestId("contagem-tipos")).toHaveTextContent("1 tipo");
    await user.clear(screen.getByRole("searchbox"));
    await user.type(screen.getByRole("searchbox"), "zzz");
    expect(screen.getByText("Nada encontrado.")).toBeInTheDocument();
  });

  it("sync replaces the list, and its failure shows the code's text", async () => {
    const user = userEvent.setup();
    answer("list_meeting_types", []);
    await renderIn(<MeetingTypesPage />);
    expect(screen.getByText("Nenhum tipo de reunião ainda.")).toBeInTheDocument();
    fail("sync_meeting_types", "outdated");
    await user.click(screen.getByRole("button", { name: "Atualizar do servidor" }));
    expect(screen.getByRole("alert")).toHaveTextContent("O servidor ainda não tem esta função.");
    answer("sync_meeting_types", [mt("novo", null, { name: "Novo" })]);
    await user.click(screen.getByRole("button", { name: "Atualizar do servidor" }));
    expect(rowNames()).toEqual(["novo"]);
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("the state switch reads Todos / Ativos / Inativos, and the text columns say what they hold", async () => {
    const user = userEvent.setup();
    await renderIn(<MeetingTypesPage />);
    const states = within(screen.getByRole("radiogroup")).getAllByRole("radio").map((r) => r.textContent);
    expect(states).toEqual(["Todos", "Ativos", "Inativos"]);
    const daily = document.querySelector<HTMLElement>('tr[data-type-id="daily"]')!;
    // Context filled in, best practices and copilot empty: named marks, not bare dots.
    expect(within(daily).getAllByRole("img").map((m) => m.getAttribute("aria-label"))).toEqual([
      "Preenchido",
      "Vazio",
      "Vazio",
    ]);
    expect(daily).toHaveTextContent("Ativo");
    await user.click(screen.getByRole("radio", { name: "Inativos" }));
    expect(rowNames()).toEqual(["velho"]);
  });
});

describe("meeting-type editor", () => {
  it("never offers the type itself or its descendants as parent", async () => {
    await renderIn(<MeetingTypeEditor typeId="daily" />, atEditor("daily"));
    const options = within(screen.getByRole("combobox")).getAllByRole("option").map((o) => o.textContent);
    expect(options).toEqual(["Nenhum (raiz)", "Projeto", "Antigo"]);
    expect(screen.getByRole("combobox")).toHaveValue("projeto");
    expect(screen.getByLabelText("Nome")).toHaveValue("Daily");
    expect(screen.getByTestId("caminho-do-tipo")).toHaveTextContent("Projeto");
  });

  it("creates a type with the whole form and goes back to the list", async () => {
    const user = userEvent.setup();
    answer("create_meeting_type", ({ input }: { input: unknown }) => [...TYPES, { id: "n1", ...(input as object) }]);
    await renderIn(<MeetingTypeEditor />, atEditor());
    const create = screen.getByRole("button", { name: "Criar" });
    expect(create).toBeDisabled();
    expect(screen.getByText("Dê um nome ao tipo para salvar.")).toBeInTheDocument();
    expect(screen.getByLabelText("Nome")).toHaveFocus();

    await user.type(screen.getByLabelText("Nome"), "Kickoff");
    await user.click(screen.getByRole("button", { name: "Adicionar tópico" }));
    await user.click(screen.getByRole("button", { name: "Adicionar tópico" }));
    // Longer texts arrive as one paste each: one edit, not a render per letter.
    const fill = async (field: HTMLElement, text: string) => {
      await user.click(field);
      await user.paste(text);
    };
    const titles = screen.getAllByLabelText("Título do tópico");
    await fill(titles[0], "Objetivo");
    await fill(titles[1], "Próximos passos");
    await user.click(screen.getAllByRole("button", { name: "Subir" })[1]);
    await user.click(screen.getByRole("tab", { name: /Contexto/ }));
    await fill(screen.getByRole("textbox", { name: "Contexto" }), "Início do projeto");
    await user.click(create);
    await settle();

    expect(callsOf("create_meeting_type")[0].args).toEqual({
      input: {
        parentId: null,
        name: "Kickoff",
        context: "Início do projeto",
        bestPractices: "",
        copilotPrompt: "",
        icon: null,
        color: null,
        sections: [
          { title: "Próximos passos", instructions: "" },
          { title: "Objetivo", instructions: "" },
        ],
        active: true,
      },
    });
    expect(screen.getByTestId("rota")).toHaveTextContent(/^meetingTypes$/);
  });

  it.each([
    ["ciclo", "Um tipo não pode ir para dentro de um filho dele."],
    ["pai_inexistente", "O tipo pai não existe mais. Atualize a lista."],
    ["nao_encontrado", "Este tipo não existe mais. Atualize a lista."],
    ["corpo_invalido", "O pedido saiu daqui num formato que o servidor não aceitou."],
    ["codigo_novo", "Algo deu errado. Tente de novo."],
    [{ not: "a text" }, "Algo deu errado. Tente de novo."],
  ])("a save refused with %j stays on the editor with its text", async (code, text) => {
    const user = userEvent.setup();
    fail("update_meeting_type", code);
    await renderIn(<MeetingTypeEditor typeId="daily" />, atEditor("daily"));
    await user.click(screen.getByRole("button", { name: "Salvar" }));
    expect(screen.getByRole("alert")).toHaveTextContent(text);
    expect(screen.getByTestId("rota")).toHaveTextContent("meetingType:daily");
    expect(callsOf("update_meeting_type")[0].args.id).toBe("daily");
  });

  it("deleting a type in use shows tipo_em_uso and leaves the editor open", async () => {
    const user = userEvent.setup();
    fail("delete_meeting_type", "tipo_em_uso");
    await renderIn(<MeetingTypeEditor typeId="daily" />, atEditor("daily"));
    await user.click(screen.getByRole("button", { name: "Apagar tipo" }));
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveTextContent("Os filhos dele viram raiz");
    await user.click(within(dialog).getByRole("button", { name: "Apagar tipo" }));
    await settle();
    expect(screen.getByRole("alert")).toHaveTextContent("Este tipo está em uso por reuniões.");
    expect(screen.getByTestId("rota")).toHaveTextContent("meetingType:daily");
  });

  it("leaving with unsaved edits asks: stay keeps them, discard drops them", async () => {
    const user = userEvent.setup();
    answer("update_meeting_type", TYPES);
    await renderIn(<MeetingTypeEditor typeId="daily" />, atEditor("daily"));
    await user.clear(screen.getByLabelText("Nome"));
    await user.type(screen.getByLabelText("Nome"), "Daily nova");
    await user.click(screen.getByRole("button", { name: "Tipos de reunião" }));
    const dialog = screen.getByRole("dialog", { name: "Salvar as alterações?" });
    await user.click(within(dialog).getByRole("button", { name: "Continuar editando" }));
    expect(screen.queryByRole("dialog")).toBeNull();
    expect(screen.getByTestId("rota")).toHaveTextContent("meetingType:daily");
    expect(screen.getByLabelText("Nome")).toHaveValue("Daily nova");

    await user.click(screen.getByRole("button", { name: "Tipos de reunião" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Descartar alterações" }));
    expect(screen.getByTestId("rota")).toHaveTextContent(/^meetingTypes$/);
    expect(callsOf("update_meeting_type")).toHaveLength(0);
  });

  it("saving from the prompt saves, then goes where the person was going", async () => {
    const user = userEvent.setup();
    answer("update_meeting_type", TYPES);
    function ElsewhereButton() {
      const { switchModule } = useRouter();
      return (
        <button type="button" onClick={() => switchModule("notes")}>
          outro módulo
        </button>
      );
    }
    await renderIn(
      <>
        <MeetingTypeEditor typeId="daily" />
        <ElsewhereButton />
      </>,
      atEditor("daily"),
    );
    await user.click(screen.getByRole("tab", { name: /Contexto/ }));
    await user.type(screen.getByRole("textbox", { name: "Contexto" }), " e sempre às 9h");
    await user.click(screen.getByRole("button", { name: "outro módulo" }));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Salvar" }));
    await settle();
    expect(callsOf("update_meeting_type")[0].args).toMatchObject({ id: "daily", input: { context: "Todo dia e sempre às 9h" } });
    expect(screen.getByTestId("rota")).toHaveTextContent("nav:notes");
  });

  it("Ctrl+S saves as the button does, and a refused save shows its text beside the button", async () => {
    const user = userEvent.setup();
    fail("update_meeting_type", "fetch");
    await renderIn(<MeetingTypeEditor typeId="daily" />, atEditor("daily"));
    await user.type(screen.getByLabelText("Nome"), "!");
    await user.keyboard("{Control>}s{/Control}");
    await settle();
    expect(callsOf("update_meeting_type")).toHaveLength(1);
    const error = screen.getByTestId("erro-ao-salvar");
    expect(error).toHaveTextContent("Não deu para falar com o servidor.");
    expect(error.parentElement).toContainElement(screen.getByRole("button", { name: "Salvar" }));

    answer("update_meeting_type", TYPES);
    await user.keyboard("{Meta>}s{/Meta}");
    await settle();
    expect(callsOf("update_meeting_type")).toHaveLength(2);
    expect(screen.getByTestId("rota")).toHaveTextContent(/^meetingTypes$/);
  });

  it("tabs follow the arrow keys, and the minutes templates tab says when there are none", async () => {
    const user = userEvent.setup();
    answer("list_ata_templates", []);
    await renderIn(<MeetingTypeEditor typeId="daily" />, atEditor("daily"));
    const tabs = screen.getAllByRole("tab");
    await user.click(tabs[0]);
    expect(tabs[0]).toHaveAttribute("aria-selected", "true");
    await user.keyboard("{ArrowRight}");
    expect(tabs[1]).toHaveFocus();
    expect(tabs[1]).toHaveAttribute("aria-selected", "true");
    expect(screen.getByRole("tabpanel")).toHaveAttribute("aria-labelledby", tabs[1].id);
    await user.keyboard("{End}");
    expect(screen.getByRole("tab", { name: "Modelos de Ata" })).toHaveAttribute("aria-selected", "true");
    expect(screen.getByText(/O documento do Word que a ata gerada tem de respeitar/)).toBeInTheDocument();
    await settle();
    expect(screen.getByTestId("modelos-vazio")).toHaveTextContent("Nenhum modelo neste tipo de reunião ainda.");
  });

  it("a type without sections offers the nearest ancestor's to copy; tabs mark what they hold", async () => {
    const user = userEvent.setup();
    await renderIn(<MeetingTypeEditor typeId="daily-sap" />, atEditor("daily-sap"));
    const inherited = screen.getByTestId("topicos-herdados");
    expect(inherited).toHaveTextContent("Os tópicos de Projeto, o tipo pai.");
    expect(screen.queryAllByTestId("aba-preenchida")).toHaveLength(0);
    await user.click(within(inherited).getByRole("button", { name: "Copiar estes tópicos" }));
    expect(screen.getAllByLabelText("Título do tópico").map((i) => (i as HTMLInputElement).value)).toEqual(["Riscos"]);
    expect(screen.queryByTestId("topicos-herdados")).toBeNull();
    expect(within(screen.getByRole("tab", { name: /Tópicos/ })).getByTestId("aba-preenchida")).toBeInTheDocument();
  });
});

describe("meeting-type picker", () => {
  async function renderPicker(typeId: string | null) {
    const onChange = vi.fn();
    answer("set_meeting_type", null);
    await renderIn(<MeetingTypePicker meetingId="m1" typeId={typeId} onChange={onChange} />);
    return onChange;
  }

  it("shows the path and offers inactive types only when one is the meeting's", async () => {
    const user = userEvent.setup();
    await renderPicker("velho");
    expect(screen.getByTestId("pilula-tipo")).toHaveTextContent("TipoAntigo");
    await user.click(screen.getByTestId("pilula-tipo"));
    const listed = () => screen.getAllByRole("option").map((o) => o.getAttribute("data-type-id") ?? "none");
    expect(listed()).toEqual(["none", "projeto", "daily", "daily-sap", "velho"]);
    expect(screen.getByRole("button", { name: "Em uso nesta reunião" })).toBeDisabled();
  });

  it("picking updates the page at once and ignores a refusal; inactive types stay hidden otherwise", async () => {
    const user = userEvent.setup();
    const onChange = await renderPicker(null);
    expect(screen.getByTestId("pilula-tipo")).toHaveTextContent("escolher");
    fail("set_meeting_type", "sync_offline");
    await user.click(screen.getByTestId("pilula-tipo"));
    expect(screen.queryByText("Antigo")).toBeNull();
    await user.click(screen.getByText("Daily SAP"));
    expect(screen.getByTestId("previa-tipo")).toHaveTextContent("Projeto › Daily");
    await user.click(screen.getByRole("button", { name: "Usar nesta reunião" }));
    expect(onChange).toHaveBeenCalledWith("daily-sap");
    expect(callsOf("set_meeting_type")[0].args).toEqual({ meetingId: "m1", typeId: "daily-sap" });
    expect(screen.queryByRole("dialog")).toBeNull();
  });

  it("opening with an empty list syncs, and shows the sync error when nothing comes", async () => {
    const user = userEvent.setup();
    answer("list_meeting_types", []);
    fail("sync_meeting_types", "unauthorized");
    await renderPicker(null);
    await user.click(screen.getByTestId("pilula-tipo"));
    await settle();
    expect(callsOf("sync_meeting_types")).toHaveLength(1);
    expect(screen.getByTestId("seletor-vazio")).toHaveTextContent("Sessão expirada. Entre de novo.");
  });
});
