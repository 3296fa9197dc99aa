import * as Tooltip from "@radix-ui/react-tooltip";
import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import i18n from "i18next";
import { AuthProvider } from "../auth/AuthProvider";
import { MeetingPage } from "../meeting/MeetingPage";
import { RouterProvider } from "../shell/router";
import { minutesTemplate as template, generatedMinutes as minutes } from "../test/minutes";
import { answer, callsOf, emit, fail, settled } from "../test/fakeBridge";
import { MinutesTab } from "./MinutesTab";

async function settle() {
  await act(async () => {
    await settled();
  });
}

async function renderTab(props: { typeId?: string | null; guest?: boolean; onCount?: (n: number) => void } = {}) {
  const view = render(
    <Tooltip.Provider>
      <MinutesTab meetingId="r1" typeId={props.typeId === undefined ? "tipo-1" : props.typeId} guest={props.guest} onCount={props.onCount} />
    </Tooltip.Provider>,
  );
  await settle();
  return view;
}

/** A command answered only when the test says. */
function held(command: string) {
  let settle: { resolve: (v: unknown) => void; reject: (e: unknown) => void } = { resolve: () => undefined, reject: () => undefined };
  answer(command, () => new Promise((resolve, reject) => (settle = { resolve, reject })));
  return {
    resolve: (v: unknown) => act(async () => settle.resolve(v)),
    reject: (e: unknown) => act(async () => settle.reject(e)),
  };
}

beforeEach(() => {
  answer("list_ata_templates", [template("m1"), template("m2", { name: "Ata resumida", version: 3 })]);
  answer("list_atas", []);
  answer("close_ata_template", null);
});
afterEach(async () => {
  await act(() => i18n.changeLanguage("en"));
});

describe("minutes tab", () => {
  it("shows one state, in order of precedence", async () => {
    const ready = [minutes("a1")];
    const shown = async (props: Parameters<typeof renderTab>[0], script: () => void) => {
      script();
      const view = await renderTab(props);
      const text = screen.getByTestId("aba-ata").textContent;
      view.unmount();
      return text;
    };
    expect(await shown({ guest: true }, () => answer("list_atas", ready))).toBe("The minutes stay with this meeting's project team.");
    expect(await shown({ typeId: null }, () => answer("list_atas", ready))).toBe(
      "Pick the meeting type first — it's the type that says which minutes template to use.",
    );
    expect(
      await shown({}, () => {
        answer("list_atas", ready);
        answer("list_ata_templates", []);
      }),
    ).toBe("This meeting type has no minutes template yet. Add one in Meeting Types → Minutes templates.");
    // Minutes that are not ready yet: the first-generation view.
    expect(
      await shown({}, () => {
        answer("list_ata_templates", [template("m1")]);
        answer("list_atas", [minutes("a1", { status: "gerando" }), minutes("a0", { status: "falhou" })]);
      }),
    ).toContain("No minutes for this meeting yet");

    held("list_atas");
    await renderTab();
    expect(screen.getByTestId("ata-carregando")).toHaveAttribute("aria-busy", "true");
  });

  it("shows the newest ready minutes with their earlier versions", async () => {
    const user = userEvent.setup();
    const counts: number[] = [];
    answer("list_atas", [minutes("a3", { sizeBytes: 1536 }), minutes("x", { status: "gerando" }), minutes("a2", { sizeBytes: 1048576 }), minutes("a1", { sizeBytes: 0 })]);
    await renderTab({ onCount: (n) => counts.push(n) });
    expect(counts).toEqual([2 + 1]);
    const card = screen.getByTestId("ata-recente");
    expect(within(card).getByRole("heading")).toHaveTextContent("a3.docx");
    expect(screen.getByTestId("ata-selo")).toHaveTextContent("Ver. 3");
    expect(screen.getByTestId("ata-tamanho")).toHaveTextContent("2 KB");
    expect(card).toHaveTextContent("Ata padrão v2");
    expect(screen.getByTestId("ata-escolha-modelo")).toHaveDisplayValue("Modelo m1 · version 1");

    await user.click(screen.getByRole("button", { name: "See earlier versions (2)" }));
    const rows = within(screen.getByTestId("ata-anteriores")).getAllByRole("row").slice(1);
    expect(rows.map((r) => r.querySelector("td")?.textContent)).toEqual(["V2", "V1"]);
    expect(rows[0].querySelectorAll("td")[2].getAttribute("title")).toMatch(/ · 1\.0 MB$/);
    expect(rows[1].querySelectorAll("td")[2].getAttribute("title")).not.toContain("·");
  });

  it("offers the template choice only when the type has more than one", async () => {
    answer("list_ata_templates", [template("m1")]);
    answer("list_atas", [minutes("a1")]);
    await renderTab();
    expect(screen.getByTestId("ata-nova-versao")).toBeInTheDocument();
    expect(screen.queryByTestId("ata-escolha-modelo")).toBeNull();
  });

  it("writes until its own call settles; another generation's final event only reloads the list", async () => {
    const user = userEvent.setup();
    const call = held("generate_ata");
    await renderTab();
    await user.selectOptions(screen.getByTestId("ata-escolha-modelo"), "m2");
    await user.click(screen.getByRole("button", { name: "Generate the minutes" }));
    expect(callsOf("generate_ata")[0].args).toEqual({ meetingId: "r1", templateId: "m2" });
    expect(screen.getByText("Writing the minutes from the meeting…")).toBeInTheDocument();
    expect(screen.getAllByTestId("ata-barra")).toHaveLength(8);

    await act(() => emit("ata:geracao", { tipo: "inicio" }));
    await act(() => emit("ata:geracao", { tipo: "andamento" }));
    expect(callsOf("list_atas")).toHaveLength(1);
    await act(() => emit("ata:geracao", { tipo: "pronta" }));
    await settle();
    expect(callsOf("list_atas")).toHaveLength(2);
    expect(screen.getByTestId("ata-escrevendo")).toBeInTheDocument();

    answer("list_atas", [minutes("a1")]);
    await call.resolve(null);
    await settle();
    expect(screen.queryByTestId("ata-escrevendo")).toBeNull();
    expect(screen.getByTestId("ata-selo")).toHaveTextContent("Ver. 1");
    expect(callsOf("list_atas")).toHaveLength(3);
  });

  it("a stream that closes without a final event still ends the writing", async () => {
    const user = userEvent.setup();
    answer("generate_ata", null);
    await renderTab();
    await user.click(screen.getByRole("button", { name: "Generate the minutes" }));
    await settle();
    expect(screen.queryByTestId("ata-escrevendo")).toBeNull();
    expect(screen.getByTestId("ata-primeira")).toBeInTheDocument();
  });

  it("shows the failure of its generation, from the stream or from the call", async () => {
    const user = userEvent.setup();
    await act(() => i18n.changeLanguage("pt"));
    const call = held("generate_ata");
    await renderTab();
    // Another generation's failure, before this tab writes, is not its error.
    await act(() => emit("ata:geracao", { tipo: "erro", motivo: "interno" }));
    expect(screen.queryByTestId("ata-erro")).toBeNull();

    await user.click(screen.getByRole("button", { name: "Gerar a ata" }));
    await act(() => emit("ata:geracao", { tipo: "erro", motivo: "tipo_inexistente" }));
    await call.resolve(null);
    await settle();
    expect(screen.getByTestId("ata-erro")).toHaveTextContent("Este tipo de reunião não existe mais.");

    const again = held("generate_ata");
    await user.click(screen.getByRole("button", { name: "Gerar a ata" }));
    expect(screen.queryByTestId("ata-erro")).toBeNull();
    await act(() => emit("ata:geracao", { tipo: "erro", motivo: "sem_transcricao" }));
    await again.resolve(null);
    await settle();
    expect(screen.getByTestId("ata-erro")).toHaveTextContent("sem_transcricao");

    fail("generate_ata", "fetch");
    await user.click(screen.getByRole("button", { name: "Gerar a ata" }));
    await settle();
    expect(screen.getByTestId("ata-erro")).toHaveTextContent("Não deu para falar com o servidor.");
    expect(screen.queryByTestId("ata-escrevendo")).toBeNull();
  });

  it("deletes a document only after the confirmation", async () => {
    const user = userEvent.setup();
    answer("list_atas", [minutes("a2"), minutes("a1", { templateName: "Ata curta" })]);
    answer("delete_ata", null);
    await renderTab();
    await user.click(screen.getByRole("button", { name: "See earlier versions (1)" }));
    const row = screen.getByTestId("ata-anteriores").querySelector('tr[data-minutes-id="a1"]') as HTMLElement;
    await user.click(within(row).getByRole("button", { name: "Delete" }));
    const dialog = screen.getByRole("dialog");
    expect(dialog).toHaveTextContent("Delete this minutes document?");
    expect(dialog).toHaveTextContent(/The Ata curta minutes, generated on .+2026.+, will be removed from the server for good\./);
    await user.click(within(dialog).getByRole("button", { name: "Cancel" }));
    expect(callsOf("delete_ata")).toHaveLength(0);

    await user.click(screen.getByTestId("ata-apagar"));
    answer("list_atas", [minutes("a1")]);
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await settle();
    expect(callsOf("delete_ata")[0].args).toEqual({ ataId: "a2" });
    expect(screen.getByTestId("ata-selo")).toHaveTextContent("Ver. 1");

    fail("delete_ata", "404");
    await user.click(screen.getByTestId("ata-apagar"));
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await settle();
    expect(screen.getByTestId("ata-erro")).toHaveTextContent("404");
  });

  it("opens a document with its name and base hash; one without a file cannot be opened", async () => {
    const user = userEvent.setup();
    answer("list_atas", [minutes("a2", { url: null }), minutes("a1", { fileName: "", contentHash: null })]);
    answer("open_ata", null);
    await renderTab();
    const open = within(screen.getByTestId("ata-recente")).getByRole("button", { name: "Open" });
    expect(open).toBeDisabled();
    await user.click(screen.getByRole("button", { name: "See earlier versions (1)" }));
    await user.click(within(screen.getByTestId("ata-anteriores")).getByRole("button", { name: "Open" }));
    expect(callsOf("open_ata")[0].args).toEqual({ ataId: "a1", url: "https://docs.example/a1", name: "Ata padrão", baseHash: "" });
  });

  it("shows an editing notice about the newest document only", async () => {
    answer("list_atas", [minutes("a2"), minutes("a1")]);
    await renderTab();
    await act(() => emit("ata:template", { templateId: "a1", estado: "aberto", version: null, codigo: null, detalhe: null }));
    expect(screen.queryByTestId("ata-aviso")).toBeNull();
    await act(() => emit("ata:template", { templateId: "a2", estado: "aberto", version: null, codigo: null, detalhe: null }));
    expect(screen.getByTestId("ata-aviso")).toHaveTextContent("Open in Word — save there and it comes back on its own");
    await act(() =>
      emit("ata:template", { templateId: "a2", estado: "conflito", version: null, codigo: "versao_mudou", detalhe: "o modelo mudou" }),
    );
    expect(screen.getByTestId("ata-aviso")).toHaveTextContent("The template changed on the server after you opened it.");
    const loads = callsOf("list_atas").length;
    await act(() => emit("ata:template", { templateId: "a2", estado: "enviado", version: 4, codigo: null, detalhe: null }));
    await settle();
    expect(callsOf("list_atas").length).toBe(loads + 1);
    await act(() => emit("ata:template", { templateId: "a2", estado: "fechado", version: null, codigo: null, detalhe: null }));
    expect(screen.queryByTestId("ata-aviso")).toBeNull();
  });

  it("releases any editing when it closes", async () => {
    const view = await renderTab();
    expect(callsOf("close_ata_template")).toHaveLength(0);
    view.unmount();
    expect(callsOf("close_ata_template")).toHaveLength(1);
  });
});

describe("the meeting page's minutes tab", () => {
  function scriptMeeting(more: Record<string, unknown>) {
    const defaults: Record<string, unknown> = {
      current_session: { name: "Ana Lima", email: "ana@velmora.com" },
      transcription_state: { recording: false, meetingId: null, clockOriginMs: null, systemAudio: false },
      get_meeting: { id: "r1", title: "Kickoff", startedAtMs: 1_700_000_000_000, attendees: [], projectId: null, meetingTypeId: "tipo-1", groupId: null },
      meeting_attendance: [],
      meeting_voices: { labels: [], matches: [], hints: [] },
      meeting_classification_hidden: false,
      meeting_suggestion: [],
      meeting_recap_preview: null,
      meeting_room: null,
      live_meetings: [],
      list_meeting_types: [],
      list_projects: [],
      list_groups: [],
    };
    for (const [command, reply] of Object.entries({ ...defaults, ...more })) answer(command, reply);
  }

  async function renderPage() {
    render(
      <Tooltip.Provider>
        <AuthProvider>
          <RouterProvider
            initial={{ activeModule: "meetings", stacks: { meetings: [{ kind: "nav", navId: "meetings" }, { kind: "meeting", meetingId: "r1" }] }, direction: "forward" }}
          >
            <MeetingPage meetingId="r1" />
          </RouterProvider>
        </AuthProvider>
      </Tooltip.Provider>,
    );
    await screen.findByTestId("pagina-reuniao");
    await settle();
  }

  it("marks the tab while ready minutes exist, and the tab keeps the mark current", async () => {
    const user = userEvent.setup();
    scriptMeeting({ list_atas: [minutes("a1", { status: "gerando" })] });
    await renderPage();
    expect(screen.queryByTestId("marca-atas")).toBeNull();

    answer("list_atas", [minutes("a1")]);
    await user.click(screen.getByRole("tab", { name: "Minutes" }));
    await waitFor(() => expect(screen.getByTestId("marca-atas")).toBeInTheDocument());
    expect(screen.getByTestId("ata-recente")).toBeInTheDocument();

    answer("list_atas", []);
    await act(() => emit("ata:geracao", { tipo: "pronta" }));
    await waitFor(() => expect(screen.queryByTestId("marca-atas")).toBeNull());
  });

  it("a guest sees only that the minutes stay with the team", async () => {
    const user = userEvent.setup();
    scriptMeeting({ list_atas: [minutes("a1")], meeting_classification_hidden: true });
    await renderPage();
    await user.click(screen.getByRole("tab", { name: /Minutes/ }));
    expect(screen.getByTestId("aba-ata")).toHaveTextContent("The minutes stay with this meeting's project team.");
  });
});
