import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, waitFor, within } from "@testing-library/react";
import { afterEach, beforeEach, describe, expect, it, onTestFinished, vi } from "vitest";
import type { ChatSource, StoredChatMessage } from "../generated/commands";
import { chatCode } from "./screens";
import { RouterProvider, useRouter } from "../shell/router";
import { routeKey } from "../shell/routes";
import { answer, callsOf, emit } from "../test/fakeBridge";
import { installFakeFrames } from "../test/fakeFrames";
import { ChatColumn } from "./ChatColumn";
import { resetQueue } from "./queue";
import { chatAnswers, resetStream } from "./stream";
import { AnswerSources } from "./AnswerSources";
import { ChatHome } from "./ChatHome";
import { ChatPage } from "./ChatPage";

const chat = (id: string, title: string, updatedAtMs = 0, folderId: string | null = null) => ({ id, folderId, title, createdAtMs: 0, updatedAtMs });

function msg(id: number, chatId: string, role: "user" | "assistant", text: string, extra: Partial<StoredChatMessage> = {}): StoredChatMessage {
  return { id, chatId, role, text, atMs: 0, images: [], files: [], sources: [], ...extra };
}

/** The stored messages of each chat, as `chat_messages` answers them. */
let storedMessages: Record<string, StoredChatMessage[]>;
let chats: ReturnType<typeof chat>[];

function RouteView() {
  const { route } = useRouter();
  return (
    <>
      <output data-testid="rota">{routeKey(route)}</output>
      <ChatColumn />
      {route.kind === "chat" ? <ChatPage key={route.chatId} chatId={route.chatId} /> : route.kind === "nav" ? <ChatHome /> : null}
    </>
  );
}

function OpenButton({ chatId }: { chatId: string }) {
  const { go } = useRouter();
  return <button type="button" data-testid={`abrir-${chatId}`} onClick={() => go({ kind: "chat", chatId })} />;
}

function mount() {
  return render(
    <Tooltip.Provider>
      <RouterProvider>
        <RouteView />
        <OpenButton chatId="A" />
      </RouterProvider>
    </Tooltip.Provider>,
  );
}

async function settle() {
  await act(async () => {
    for (let i = 0; i < 8; i++) await Promise.resolve();
  });
}

const treeItem = (id: string) => document.querySelector<HTMLElement>(`[data-testid=item][data-id="${id}"]`)!;

beforeEach(() => {
  resetStream();
  resetQueue();
  chats = [chat("A", "Plano", 2), chat("B", "Outro", 1)];
  storedMessages = { A: [], B: [] };
  answer("chat_tree", () => ({ folders: [], chats }));
  answer("chat_messages", ({ chatId }: Record<string, unknown>) => storedMessages[chatId as string] ?? []);
});
afterEach(() => {
  vi.unstubAllGlobals();
  vi.useRealTimers();
});

async function typeAndSend(text: string) {
  fireEvent.change(screen.getByTestId("texto-do-chat"), { target: { value: text } });
  fireEvent.click(screen.getByTestId("enviar"));
  await settle();
}

describe("an answer outlives its page", () => {
  it("keeps streaming while another chat is open, and shows it all on coming back", async () => {
    answer("chat_send", () => new Promise(() => undefined));
    mount();
    fireEvent.click(screen.getByTestId("abrir-A"));
    await settle();
    await typeAndSend("  Qual o prazo?  ");
    expect(callsOf("chat_send").map((c) => c.args)).toEqual([{ chatId: "A", text: "Qual o prazo?", images: [], documents: [], search: [] }]);
    expect(screen.getByTestId("mensagem-pendente")).toHaveTextContent("Qual o prazo?");
    expect(screen.getByTestId("fase-do-chat")).toHaveTextContent("Thinking about the meeting…");

    // The reply stores the question, then streams; the user goes to B meanwhile.
    storedMessages.A = [msg(1, "A", "user", "Qual o prazo?")];
    await act(() => emit("chat:delta", { chatId: "A", text: "O prazo " }));
    fireEvent.click(within(treeItem("B")).getByText("Outro"));
    await settle();
    await act(() => emit("chat:delta", { chatId: "A", text: "é sexta." }));
    expect(within(treeItem("A")).getByTestId("respondendo")).toHaveAccessibleName("Answering");
    expect(within(treeItem("B")).queryByTestId("respondendo")).toBeNull();

    fireEvent.click(within(treeItem("A")).getByText("Plano"));
    await settle();
    expect(screen.getByTestId("mensagem-do-usuario")).toHaveTextContent("Qual o prazo?");
    expect(screen.queryByTestId("mensagem-pendente")).toBeNull();
    await waitFor(() => expect(screen.getByTestId("resposta-ao-vivo")).toHaveTextContent("O prazo é sexta."));
    expect(screen.getByTestId("enviar")).toBeDisabled();
    expect(screen.getByTestId("limpar-chat")).toBeDisabled();

    // The stored answer replaces the streamed text; the spinner goes.
    storedMessages.A = [...storedMessages.A, msg(2, "A", "assistant", "O prazo é sexta.")];
    await act(() => emit("chat:done", msg(2, "A", "assistant", "O prazo é sexta.")));
    await settle();
    expect(screen.getByTestId("mensagem-do-assistente")).toHaveTextContent("O prazo é sexta.");
    expect(screen.queryByTestId("resposta-ao-vivo")).toBeNull();
    expect(within(treeItem("A")).queryByTestId("respondendo")).toBeNull();
  });

  it("ends the answer with the refusal's code when the reply command fails without a failure event", async () => {
    let rejectSend: (e: unknown) => void = () => undefined;
    answer("chat_send", () => new Promise((_, reject) => (rejectSend = reject)));
    const notice = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    mount();
    fireEvent.click(screen.getByTestId("abrir-A"));
    await settle();
    await typeAndSend("oi");
    expect(within(treeItem("A")).getByTestId("respondendo")).toBeInTheDocument();
    await act(async () => rejectSend("invalid args `chatId` for command `chat_send`: missing"));
    await settle();
    expect(within(treeItem("A")).queryByTestId("respondendo")).toBeNull();
    expect(screen.getByTestId("erro-do-chat")).toHaveTextContent("Something went wrong");
    // Still sendable: the composer is no longer busy.
    fireEvent.change(screen.getByTestId("texto-do-chat"), { target: { value: "de novo" } });
    expect(screen.getByTestId("enviar")).toBeEnabled();
    notice.mockRestore();
  });

  it("a late refusal of an answer already failed by its event leaves the next answer running", async () => {
    const rejections: Array<(e: unknown) => void> = [];
    answer("chat_send", () => new Promise((_, reject) => rejections.push(reject)));
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    mount();
    fireEvent.click(screen.getByTestId("abrir-A"));
    await settle();
    await typeAndSend("um");
    await act(() => emit("chat:failed", { chatId: "A", code: "sem_permissao" }));
    await typeAndSend("dois");
    await act(async () => rejections[0]("sem_permissao"));
    await settle();
    expect(within(treeItem("A")).getByTestId("respondendo")).toBeInTheDocument();
  });
});

describe("the phase and error lines", () => {
  it.each([
    ["searching", "Searching your meetings and notes…"],
    ["calling_tools", "Looking things up…"],
    ["algo_novo", "Writing…"],
  ])("phase %s", async (phase, text) => {
    answer("chat_send", () => new Promise(() => undefined));
    mount();
    fireEvent.click(screen.getByTestId("abrir-A"));
    await settle();
    await typeAndSend("oi");
    await act(() => emit("chat:phase", { chatId: "A", phase }));
    expect(screen.getByTestId("fase-do-chat")).toHaveTextContent(text);
  });

  it.each([
    ["sem_permissao", "You do not have access to Chat yet. Ask for the permission in ZEL IAM."],
    ["conteudo_recusado", "The AI service refused to answer this message. Try rewording it."],
    ["limite_de_uso", "Too many requests to the AI right now. Try again in a minute."],
    ["ai_offline", "You're offline: the server couldn't be reached. Check your connection and try again."],
    ["ai_outdated", "The server doesn't have this feature yet. It needs updating."],
    ["nunca_visto", "Something went wrong with this answer. Try again."],
  ])("failure %s", async (code, text) => {
    answer("chat_send", () => new Promise(() => undefined));
    mount();
    fireEvent.click(screen.getByTestId("abrir-A"));
    await settle();
    await typeAndSend("oi");
    await act(() => emit("chat:failed", { chatId: "A", code }));
    await settle();
    expect(screen.getByTestId("erro-do-chat")).toHaveTextContent(text);
    // A failure before the question was stored keeps the message just sent above the line.
    expect(within(screen.getByTestId("resposta-que-falhou")).getByTestId("mensagem-do-usuario")).toHaveTextContent("oi");
    expect(screen.queryByTestId("mensagem-pendente")).toBeNull();
  });
});

describe("a failed answer", () => {
  const image = { name: "a.png", mime: "image/png", data: "AAAA", url: "data:image/png;base64,AAAA" };
  const doc = { name: "plano.txt", kind: "texto" as const, mime: "text/plain", size: 4, text: "plano", cut: false };

  it("stays under its stored question after the next question, and is asked again with its images", async () => {
    const sent: Array<Record<string, unknown>> = [];
    answer("chat_send", (args: Record<string, unknown>) => {
      sent.push(args);
      return new Promise(() => undefined);
    });
    storedMessages.A = [msg(1, "A", "user", "Antes"), msg(2, "A", "assistant", "Resposta antes")];
    mount();
    fireEvent.click(screen.getByTestId("abrir-A"));
    await settle();
    // The question is stored, then the server refuses it.
    act(() => void chatAnswers.start("A", { text: "Pode?", images: [image], documents: [doc], after: 2 }));
    storedMessages.A = [...storedMessages.A, msg(3, "A", "user", "Pode?", { files: [{ id: 1, name: "plano.txt", kind: "texto", size: 4, cut: false }] })];
    await act(() => emit("chat:failed", { chatId: "A", code: "conteudo_recusado" }));
    await settle();
    const failed = () => screen.getByTestId("resposta-que-falhou");
    expect(failed()).toHaveTextContent("The AI service refused to answer this message.");
    expect(within(failed()).queryByTestId("mensagem-do-usuario")).toBeNull(); // drawn as the stored message above it

    // The next question answers; the failure keeps its place under "Pode?".
    await typeAndSend("Outra");
    storedMessages.A = [...storedMessages.A, msg(4, "A", "user", "Outra"), msg(5, "A", "assistant", "Certo.")];
    await act(() => emit("chat:done", msg(5, "A", "assistant", "Certo.")));
    await settle();
    const order = screen.getAllByTestId(/^(mensagem-do-usuario|mensagem-do-assistente|resposta-que-falhou)$/).map((el) => el.textContent);
    expect(order.map((t) => t?.slice(0, 12))).toEqual(["Antes", "Resposta ant", "plano.txt4 B", expect.stringContaining("The AI"), "Outra", "Certo."]);

    // Trying again sends the text and the image (the document is the chat's already), and the
    // failed copy of the question is no longer drawn.
    fireEvent.click(screen.getByRole("button", { name: "Try again" }));
    await settle();
    expect(sent.at(-1)).toEqual({ chatId: "A", text: "Pode?", images: [{ name: "a.png", mime: "image/png", data: "AAAA" }], documents: [], search: [] });
    expect(screen.queryByTestId("resposta-que-falhou")).toBeNull();
    storedMessages.A = [...storedMessages.A, msg(6, "A", "user", "Pode?"), msg(7, "A", "assistant", "Sim.")];
    await act(() => emit("chat:delta", { chatId: "A", text: "Sim" }));
    await act(() => emit("chat:done", msg(7, "A", "assistant", "Sim.")));
    await settle();
    expect(screen.getAllByTestId("mensagem-do-usuario").map((el) => el.textContent)).toEqual(["Antes", "Outra", "Pode?"]);
  });

  it("asks a question never stored again whole, and keeps no failure once the chat is cleared", async () => {
    const sent: Array<Record<string, unknown>> = [];
    answer("chat_send", (args: Record<string, unknown>) => {
      sent.push(args);
      return sent.length === 1 ? Promise.reject("chat_image_type") : new Promise(() => undefined);
    });
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    storedMessages.A = [msg(1, "A", "user", "Antes"), msg(2, "A", "assistant", "Resposta antes")];
    answer("chat_clear", () => {
      storedMessages.A = [];
      return 2;
    });
    mount();
    fireEvent.click(screen.getByTestId("abrir-A"));
    await settle();
    await typeAndSend("Veja");
    expect(screen.getByTestId("erro-do-chat")).toHaveTextContent("Only PNG, JPEG, WebP or GIF images can be sent.");
    expect(within(screen.getByTestId("resposta-que-falhou")).getByTestId("mensagem-do-usuario")).toHaveTextContent("Veja");
    fireEvent.click(screen.getByTestId("tentar-de-novo"));
    await settle();
    expect(sent).toHaveLength(2);
    expect(sent[1]).toEqual(sent[0]);
    expect(screen.getByTestId("mensagem-pendente")).toHaveTextContent("Veja");
    expect(screen.getByTestId("enviar")).toBeDisabled();
    await act(() => emit("chat:failed", { chatId: "A", code: "ai_offline" }));
    await settle();
    expect(screen.getByTestId("erro-do-chat")).toHaveTextContent("You're offline");
    fireEvent.click(screen.getByTestId("limpar-chat"));
    fireEvent.click(await screen.findByRole("button", { name: "Clear" }));
    await settle();
    expect(screen.queryByTestId("resposta-que-falhou")).toBeNull();
    expect(screen.queryByTestId("erro-do-chat")).toBeNull();
  });
});

describe("the chat page", () => {
  it("clears the messages and keeps the title", async () => {
    storedMessages.A = [msg(1, "A", "user", "oi"), msg(2, "A", "assistant", "olá")];
    answer("chat_clear", () => {
      storedMessages.A = [];
      return 2;
    });
    mount();
    fireEvent.click(screen.getByTestId("abrir-A"));
    await settle();
    expect(screen.getAllByTestId(/mensagem-do/)).toHaveLength(2);
    fireEvent.click(screen.getByTestId("limpar-chat"));
    fireEvent.click(await screen.findByRole("button", { name: "Clear" }));
    await settle();
    expect(callsOf("chat_clear").map((c) => c.args)).toEqual([{ chatId: "A" }]);
    expect(screen.queryAllByTestId(/mensagem-do/)).toHaveLength(0);
    expect(screen.getByTestId("titulo-do-chat")).toHaveTextContent("Plano");
    expect(treeItem("A")).toHaveTextContent("Plano");
    expect(screen.getByTestId("limpar-chat")).toBeDisabled();
  });

  it("turns into the gone view when another window deletes the chat", async () => {
    mount();
    fireEvent.click(screen.getByTestId("abrir-A"));
    await settle();
    expect(screen.getByTestId("pagina-do-chat")).toBeInTheDocument();
    chats = [chat("B", "Outro", 1)];
    await act(() => emit("chats:changed", null));
    await settle();
    expect(screen.getByTestId("chat-sumiu")).toHaveTextContent("This chat no longer exists.");
    fireEvent.click(screen.getByRole("button", { name: "Back to Chat" }));
    expect(screen.getByTestId("rota")).toHaveTextContent("nav:chat");
  });

  it("shows an untitled chat's name muted, newest chats first in the tree", async () => {
    chats = [chat("A", "", 1), chat("B", "Outro", 5), chat("C", "Velho", 0)];
    mount();
    fireEvent.click(screen.getByTestId("abrir-A"));
    await settle();
    expect(screen.getByTestId("titulo-do-chat")).toHaveTextContent("New chat");
    expect(screen.getByTestId("titulo-do-chat")).toHaveClass("text-muted-foreground");
    expect(screen.getAllByTestId("item").map((i) => i.getAttribute("data-id"))).toEqual(["B", "A", "C"]);
  });

  it("opens a chat of 1,000 messages with its latest ones, fetching only the images in view", async () => {
    const seen: Array<{ el: Element; cb: IntersectionObserverCallback; o: IntersectionObserver }> = [];
    vi.stubGlobal(
      "IntersectionObserver",
      class {
        constructor(private cb: IntersectionObserverCallback) {}
        observe(el: Element) {
          seen.push({ el, cb: this.cb, o: this as unknown as IntersectionObserver });
        }
        disconnect() {}
      },
    );
    storedMessages.A = Array.from({ length: 1000 }, (_, i) =>
      i % 2 === 0
        ? msg(i + 1, "A", "user", `pergunta ${i}`, { images: [{ id: i + 1, name: `f${i}.png`, mime: "image/png" }] })
        : msg(i + 1, "A", "assistant", `resposta ${i}`),
    );
    answer("chat_image", ({ id }: Record<string, unknown>) => `data:image/png;base64,${String(id)}`);
    mount();
    fireEvent.click(screen.getByTestId("abrir-A"));
    await settle();
    expect(screen.getAllByTestId(/mensagem-do/)).toHaveLength(60);
    expect(screen.getAllByTestId("imagem-carregando")).toHaveLength(30);
    expect(callsOf("chat_image")).toHaveLength(0);
    // The last two images come into view.
    for (const v of seen.slice(-2)) act(() => v.cb([{ isIntersecting: true, target: v.el } as IntersectionObserverEntry], v.o));
    await settle();
    expect(callsOf("chat_image").map((c) => c.args.id)).toEqual([997, 999]);
    expect(screen.getAllByTestId("imagem-da-mensagem")).toHaveLength(2);
    // Scrolling up draws older messages; the images already fetched come from the cache.
    fireEvent.scroll(screen.getByTestId("lista-do-chat"));
    expect(screen.getAllByTestId(/mensagem-do/)).toHaveLength(120);
    expect(screen.getAllByTestId("mensagem-do-usuario")[0]).toHaveTextContent("pergunta 880");
    expect(callsOf("chat_image")).toHaveLength(2);
  });

  it("draws the streamed text at most once per display frame", async () => {
    const frames = installFakeFrames();
    answer("chat_send", () => new Promise(() => undefined));
    mount();
    fireEvent.click(screen.getByTestId("abrir-A"));
    await settle();
    // The page's first frames pass (the column's work after them asks for frames of its own).
    act(() => frames.frames(10));
    await typeAndSend("oi");
    for (let i = 0; i < 50; i++) await act(() => emit("chat:delta", { chatId: "A", text: `p${i} ` }));
    // Fifty pieces arrived; nothing is drawn until the frame, which asks for one drawing.
    expect(screen.queryByTestId("resposta-ao-vivo")).toBeNull();
    expect(frames.pending()).toBe(1);
    act(() => void frames.frame());
    expect(screen.getByTestId("resposta-ao-vivo")).toHaveTextContent("p0 p1");
    expect(screen.getByTestId("resposta-ao-vivo")).toHaveTextContent("p49");
  });
});

describe("the home", () => {
  it("creates the chat, hands it the sources and the first message, and the page sends it once", async () => {
    answer("chat_create", "N");
    answer("chat_send", () => new Promise(() => undefined));
    localStorage.setItem("zel.chat.sources", JSON.stringify({ __nova__: ["notebook"] }));
    mount();
    expect(screen.getByTestId("texto-do-chat")).toHaveFocus();
    chats = [...chats, chat("N", "", 9)];
    await typeAndSend("Resumo da semana");
    await settle();
    expect(callsOf("chat_create").map((c) => c.args)).toEqual([{ folderId: null }]);
    expect(screen.getByTestId("rota")).toHaveTextContent("chat:N");
    expect(callsOf("chat_send").map((c) => c.args)).toEqual([{ chatId: "N", text: "Resumo da semana", images: [], documents: [], search: ["notebook"] }]);
    expect(JSON.parse(localStorage.getItem("zel.chat.sources")!)).toEqual({ __nova__: ["notebook"], N: ["notebook"] });
    expect(screen.getByTestId("mensagem-pendente")).toHaveTextContent("Resumo da semana");
  });

  it("a failed creation only warns", async () => {
    answer("chat_create", () => {
      throw "storage";
    });
    const notice = vi.spyOn(console, "warn").mockImplementation(() => undefined);
    mount();
    await typeAndSend("oi");
    expect(notice).toHaveBeenCalledWith("[chat] conversa não foi criada:", "storage");
    expect(screen.getByTestId("rota").textContent).not.toContain("chat:");
  });
});

describe("the module's code", () => {
  it("loads the home's once the shell has painted, and a chat page's only once the module shows", async () => {
    vi.useFakeTimers();
    const frames = installFakeFrames();
    const home = vi.spyOn(chatCode, "home");
    const page = vi.spyOn(chatCode, "chat");
    onTestFinished(() => {
      home.mockRestore();
      page.mockRestore();
    });
    mount();
    await settle();
    expect(home).not.toHaveBeenCalled();
    frames.frame();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(home).toHaveBeenCalledTimes(1);
    // The column is there, hidden, while another module shows: no page of its own is opened yet.
    await act(() => vi.advanceTimersByTimeAsync(1000));
    expect(page).not.toHaveBeenCalled();
    fireEvent.click(screen.getByTestId("abrir-A"));
    frames.frame();
    await act(() => vi.advanceTimersByTimeAsync(0));
    expect(page).toHaveBeenCalledTimes(1);
    expect(home).toHaveBeenCalledTimes(1);
  });
});

describe("source chips", () => {
  const source = (n: number, kind: string, extra: Partial<ChatSource> = {}): ChatSource => ({
    n,
    kind,
    refId: `ref${n}`,
    title: `Fonte ${n}`,
    atMs: Date.UTC(2026, 2, 5, 12),
    ...extra,
  });

  function chips(text: string, sources: ChatSource[]) {
    render(
      <RouterProvider>
        <AnswerSources text={text} sources={sources} />
        <RouteProbe />
      </RouterProvider>,
    );
    return screen.queryAllByTestId("fonte-citada");
  }
  function RouteProbe() {
    const { route } = useRouter();
    return <output data-testid="rota">{routeKey(route)}</output>;
  }

  it("shows only the cited sources, in the order first cited", () => {
    const list = chips("Veja [2], depois [1] e de novo [2]; [1234] não conta.", [source(1, "notebook"), source(2, "shared"), source(3, "notes")]);
    expect(list.map((c) => c.getAttribute("data-n"))).toEqual(["2", "1"]);
    expect(screen.getByRole("list", { name: "Sources" })).toBeInTheDocument();
  });

  it.each([
    [3_725_000, "transcript 1:02:05"],
    [65_000, "transcript 1:05"],
    [null, "transcript 0:00"],
  ])("a transcript at %s ms reads %s", (offsetMs, label) => {
    const [c] = chips("[1]", [source(1, "transcript", { offsetMs })]);
    expect(within(c).getByTestId("linha-da-fonte")).toHaveTextContent(new RegExp(`2026 · ${label}$`));
  });

  it.each([
    ["lousa_notebook", "note:ref1"],
    ["lousa_shared", "meeting:ref1"],
  ])("a %s source opens %s", (kind, route) => {
    const [c] = chips("[1]", [source(1, kind, { title: "" })]);
    fireEvent.click(c);
    expect(screen.getByTestId("rota").textContent).toContain(route);
  });

  it("draws nothing when no source is cited", () => {
    expect(chips("sem citação", [source(1, "notes")])).toHaveLength(0);
    expect(screen.queryByTestId("fontes-da-resposta")).toBeNull();
  });
});
