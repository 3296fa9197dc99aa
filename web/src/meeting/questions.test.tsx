import { act, render, screen, waitFor } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { answer, callsOf, emit, fail } from "../test/fakeBridge";
import { MeetingQuestions } from "./MeetingQuestions";

const stored = [
  { id: 1, meetingId: "m1", role: "user", text: "O que foi decidido?", atMs: 1 },
  { id: 2, meetingId: "m1", role: "assistant", text: "**Prazo** em março.", atMs: 2 },
];

/** A command that answers only when the test says so. */
function pending<T>() {
  let settle: { resolve: (v: T) => void; reject: (e: unknown) => void } = { resolve: () => undefined, reject: () => undefined };
  const promise = new Promise<T>((resolve, reject) => (settle = { resolve, reject }));
  return { promise, ...settle };
}

async function openThread(whiteboardTexts?: () => Record<string, string>) {
  const view = render(<MeetingQuestions meetingId="m1" whiteboardTexts={whiteboardTexts} />);
  await userEvent.click(screen.getByRole("textbox", { name: "Chat" }));
  return view;
}

const field = () => screen.getByRole("textbox", { name: "Chat" });

describe("the meeting's question thread", () => {
  it("reads the thread, and shows the empty state with four quick prompts", async () => {
    answer("list_messages", []);
    await openThread();
    expect(screen.getByRole("region", { name: "Chat" })).toHaveTextContent(
      "Ask anything about this meeting. The answer uses your notes, the transcript and the project context.",
    );
    const prompts = screen.getAllByRole("button").filter((b) => ["Follow-up email", "List todos", "Make notes longer", "Write tldr"].includes(b.textContent ?? ""));
    expect(prompts.map((b) => b.textContent)).toEqual(["Follow-up email", "List todos", "Make notes longer", "Write tldr"]);
    expect(screen.queryByRole("button", { name: "Clear the conversation" })).toBeNull();
    expect(callsOf("list_messages")).toEqual([{ command: "list_messages", args: { meetingId: "m1" } }]);
  });

  it("sends a quick prompt with the page's whiteboards, shows the phase, then the answer as it arrives", async () => {
    answer("list_messages", []);
    const reply = pending<unknown>();
    answer("ask_meeting", () => reply.promise);
    await openThread(() => ({ b1: "Lousa: fluxo" }));
    await userEvent.click(screen.getByRole("button", { name: "Write tldr" }));
    expect(callsOf("ask_meeting")[0].args).toEqual({ meetingId: "m1", question: "Summarise this meeting in a few lines.", lousas: { b1: "Lousa: fluxo" } });
    expect(screen.getByTestId("fase-pergunta")).toHaveTextContent("Thinking about the meeting…");
    expect(screen.queryByRole("button", { name: "Write tldr" })).toBeNull(); // no prompts after the first question
    await act(() => emit("ask:phase", { meetingId: "m1", phase: "searching" }));
    expect(screen.getByTestId("fase-pergunta")).toHaveTextContent("Writing…");
    await act(() => emit("ask:delta", { meetingId: "m1", text: "## Resumo\n\n" }));
    await act(() => emit("ask:delta", { meetingId: "m1", text: "Foi **boa**." }));
    expect(screen.queryByTestId("fase-pergunta")).toBeNull();
    expect(screen.getByTestId("resposta-em-curso")).toHaveTextContent("Resumo Foi boa.");
    await act(() => emit("ask:done", { id: 9, meetingId: "m1", role: "assistant", text: "## Resumo\n\nFoi **boa**.", atMs: 3 }));
    expect(screen.queryByTestId("resposta-em-curso")).toBeNull();
    expect(screen.getByRole("heading", { level: 3, name: "Resumo" })).toBeInTheDocument();
    reply.resolve(null);
  });

  it("sends nothing blank and nothing while a question runs", async () => {
    answer("list_messages", []);
    answer("ask_meeting", () => new Promise(() => undefined));
    await openThread();
    await userEvent.type(field(), "   {Enter}");
    expect(callsOf("ask_meeting")).toHaveLength(0);
    expect(screen.getByRole("button", { name: "Send" })).toBeDisabled();
    await userEvent.clear(field());
    await userEvent.type(field(), "  Quem decide?  {Enter}");
    expect(callsOf("ask_meeting")[0].args).toMatchObject({ question: "Quem decide?", lousas: null });
    expect(field()).toHaveValue("");
    expect(screen.getByText("Quem decide?")).toBeInTheDocument(); // the local user message
    await userEvent.type(field(), "Outra{Enter}");
    expect(callsOf("ask_meeting")).toHaveLength(1);
    expect(field()).toHaveValue("Outra");
    expect(screen.getByRole("button", { name: "Send" })).toBeDisabled();
    // Emptied while the question still runs: the prompts show, but cannot be used.
    await act(() => emit("transcription:cleared", { meetingId: "m1" }));
    expect(screen.getByRole("button", { name: "Write tldr" })).toBeDisabled();
  });

  it("ignores another meeting's events", async () => {
    answer("list_messages", stored);
    await openThread();
    expect(await screen.findByText("O que foi decidido?")).toBeInTheDocument();
    await act(() => emit("ask:delta", { meetingId: "m2", text: "alheio" }));
    await act(() => emit("ask:failed", { meetingId: "m2", code: "sem_permissao" }));
    await act(() => emit("transcription:cleared", { meetingId: "m2" }));
    expect(screen.queryByText("alheio")).toBeNull();
    expect(screen.queryByRole("alert")).toBeNull();
    expect(screen.getByText("O que foi decidido?")).toBeInTheDocument();
  });

  it("keeps the partial answer and the first error after a failure", async () => {
    answer("list_messages", []);
    const reply = pending<unknown>();
    answer("ask_meeting", () => reply.promise);
    await openThread();
    await userEvent.type(field(), "Pode?{Enter}");
    await act(() => emit("ask:delta", { meetingId: "m1", text: "Começo da resposta" }));
    await act(() => emit("ask:failed", { meetingId: "m1", code: "sem_permissao" }));
    await act(async () => reply.reject("ai_failed"));
    expect(screen.getByTestId("erro-pergunta")).toHaveTextContent("You don't have permission to use AI on this meeting.");
    expect(screen.getByTestId("resposta-em-curso")).toHaveTextContent("Começo da resposta");
    expect(screen.getByRole("button", { name: "Send" })).toBeDisabled(); // the field is empty again
  });

  it("shows the unknown text for a failure that is not a code", async () => {
    answer("list_messages", []);
    fail("ask_meeting", new Error("boom"));
    await openThread();
    await userEvent.type(field(), "Pode?{Enter}");
    expect(await screen.findByTestId("erro-pergunta")).toHaveTextContent("Something went wrong fetching your meetings.");
  });

  it("empties the thread when the transcript is cleared", async () => {
    answer("list_messages", stored);
    await openThread();
    expect(await screen.findByText("O que foi decidido?")).toBeInTheDocument();
    await act(() => emit("transcription:cleared", { meetingId: "m1" }));
    expect(screen.queryByText("O que foi decidido?")).toBeNull();
    expect(callsOf("clear_messages")).toHaveLength(0);
    expect(screen.getByText("Ask anything about this meeting. The answer uses your notes, the transcript and the project context.")).toBeInTheDocument();
  });

  it("leaves the list as it is when clearing fails, and drops a stale thread", async () => {
    const slow = pending<unknown>();
    answer("list_messages", () => slow.promise);
    const view = render(<MeetingQuestions meetingId="m1" />);
    answer("list_messages", []);
    view.rerender(<MeetingQuestions meetingId="m2" />);
    await act(async () => slow.resolve(stored));
    await userEvent.click(field());
    expect(screen.queryByText("O que foi decidido?")).toBeNull();
    view.unmount();

    answer("list_messages", stored);
    fail("clear_messages", "storage_query");
    await openThread();
    await userEvent.click(await screen.findByRole("button", { name: "Clear the conversation" }));
    await waitFor(() => expect(callsOf("clear_messages")).toHaveLength(1));
    expect(screen.getByText("O que foi decidido?")).toBeInTheDocument();
    expect(screen.queryByRole("alert")).toBeNull();
  });

  it("closes on a press outside", async () => {
    answer("list_messages", []);
    render(
      <div>
        <button type="button">fora</button>
        <MeetingQuestions meetingId="m1" />
      </div>,
    );
    await userEvent.click(field());
    expect(screen.getByRole("region", { name: "Chat" })).toBeInTheDocument();
    await userEvent.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() => expect(screen.queryByRole("region", { name: "Chat" })).toBeNull());
    await userEvent.click(field());
    await userEvent.click(screen.getByRole("button", { name: "fora" }));
    await waitFor(() => expect(screen.queryByRole("region", { name: "Chat" })).toBeNull());
  });
});
