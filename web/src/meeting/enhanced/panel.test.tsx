import { act, render, screen, waitFor, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { EditorView } from "@codemirror/view";
import { describe, expect, it, vi } from "vitest";
import type { Meeting } from "../../generated/commands";
import { answer, callsOf, fail } from "../../test/fakeBridge";
import { EnhancedPanel } from "./EnhancedPanel";
import type { Enhancement } from "./useEnhancement";

const idle: Enhancement = { settled: "", tail: [], running: false, phase: "thinking", error: null, run: () => undefined };

function record(change: Partial<Meeting> = {}): Meeting {
  return {
    id: "m1",
    title: "Kickoff",
    startedAtMs: 1,
    notes: "",
    sharedNotes: "",
    enhancedNotes: "## Decisions",
    enhancedAtMs: 100,
    attendees: [],
    calendarEventId: null,
    projectId: null,
    meetingTypeId: null,
    groupId: null,
    presentPeople: null,
    ...change,
  };
}

const editor = () =>
  EditorView.findFromDOM(within(screen.getByTestId("editor-da-melhorada")).getByTestId("editor-de-nota").querySelector(".cm-editor") as HTMLElement)!;
const typeInto = (view: EditorView, text: string) =>
  act(() => view.dispatch({ changes: { from: view.state.doc.length, insert: text }, userEvent: "input.type" }));

describe("the enhanced-notes panel", () => {
  it("shows the first state that applies: the run being typed, its failure, the notes, or the empty state", () => {
    const view = render(<EnhancedPanel meeting={record({ enhancedNotes: "", enhancedAtMs: null })} enhancement={idle} locale="en-US" onReload={() => undefined} />);
    expect(screen.getByTestId("melhorada-vazia")).toHaveTextContent("No enhanced version yet");
    view.rerender(
      <EnhancedPanel meeting={record()} enhancement={{ ...idle, running: true, settled: "## Done\n\n", tail: ["still ", "coming"] }} locale="en-US" onReload={() => undefined} />,
    );
    expect(screen.getByTestId("fase-da-melhoria")).toHaveTextContent("Thinking about the meeting…");
    expect(screen.getByRole("heading", { name: "Done" })).toBeInTheDocument();
    expect(screen.getByTestId("melhoria-recente")).toHaveTextContent("still coming");
    view.rerender(<EnhancedPanel meeting={record()} enhancement={{ ...idle, error: "agente_desconhecido" }} locale="en-US" onReload={() => undefined} />);
    expect(screen.getByRole("alert")).toHaveTextContent("doesn't know the agent");
    view.rerender(<EnhancedPanel meeting={record()} enhancement={idle} locale="pt-BR" onReload={() => undefined} />);
    expect(screen.getByTestId("melhorada-quando")).toHaveTextContent(/^Updated at 31\/12\/1969|^Updated at 01\/01\/1970/);
  });

  it("offers the user's edit back when someone else changed the notes first, and saves it on the room's version", async () => {
    const onReload = vi.fn();
    fail("set_enhanced_notes", { code: "melhorada_mudou", rejectedText: "## Decisions\n- mine", enhancedNotes: "## Theirs", enhancedAtMs: 500 });
    render(<EnhancedPanel meeting={record()} enhancement={idle} locale="en-US" onReload={onReload} />);
    await typeInto(editor(), "\n- mine");
    await waitFor(() => expect(screen.getByTestId("edicao-guardada")).toBeInTheDocument());
    expect(callsOf("set_enhanced_notes")[0].args).toEqual({ id: "m1", text: "## Decisions\n- mine", baseAtMs: 100 });
    expect(onReload).toHaveBeenCalled();
    // The room's version replaces the text in the next frame.
    await waitFor(() => expect(editor().state.doc.toString()).toBe("## Theirs"));
    expect(screen.getByTestId("melhorada-quando")).toHaveTextContent("Someone else updated the enhanced notes.");
    await userEvent.click(screen.getByRole("button", { name: "Show it" }));
    expect(screen.getByTestId("edicao-guardada")).toHaveTextContent("- mine");
    answer("set_enhanced_notes", 600);
    await userEvent.click(screen.getByRole("button", { name: "Put it back" }));
    await waitFor(() => expect(editor().state.doc.toString()).toBe("## Decisions\n- mine"));
    await waitFor(() => expect(callsOf("set_enhanced_notes")).toHaveLength(2));
    expect(callsOf("set_enhanced_notes")[1].args).toEqual({ id: "m1", text: "## Decisions\n- mine", baseAtMs: 500 });
    await waitFor(() => expect(screen.getByTestId("melhorada-quando")).toHaveTextContent("Saved for everyone in the meeting"));
  });

  it("keeps an edit that waits when a newer version is stored, and takes a newer one once nothing waits", async () => {
    answer("set_enhanced_notes", () => new Promise(() => undefined));
    const view = render(<EnhancedPanel meeting={record()} enhancement={idle} locale="en-US" onReload={() => undefined} />);
    await typeInto(editor(), " typed");
    view.rerender(<EnhancedPanel meeting={record({ enhancedNotes: "from the room", enhancedAtMs: 900 })} enhancement={idle} locale="en-US" onReload={() => undefined} />);
    expect(editor().state.doc.toString()).toBe("## Decisions typed");

    view.unmount();
    const fresh = render(<EnhancedPanel meeting={record()} enhancement={idle} locale="en-US" onReload={() => undefined} />);
    fresh.rerender(<EnhancedPanel meeting={record({ enhancedNotes: "from the room", enhancedAtMs: 900 })} enhancement={idle} locale="en-US" onReload={() => undefined} />);
    expect(editor().state.doc.toString()).toBe("from the room");
  });
});
