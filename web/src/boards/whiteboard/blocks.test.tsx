import { act, fireEvent, render, screen, waitFor } from "@testing-library/react";
import { NoteEditor } from "../../noteEditor/NoteEditor";
import { pressAroundEditor } from "../../noteEditor/pageClick";
import { answer, calls } from "../../test/fakeBridge";
import { noteComponents } from "../noteComponents";
import { LocalSaver } from "./local";

// The drawing editor and its pictures need a real canvas: stand-ins here, the real ones in Chromium.
vi.mock("./LocalWhiteboard", () => ({
  default: ({ id, owner }: { id: string; owner: { kind: string; id: string } | null }) => (
    <div data-testid="lousa-local" data-id={id} data-owner={owner ? `${owner.kind}:${owner.id}` : ""} />
  ),
}));
vi.mock("./preview", () => ({ previewOf: async () => "data:image/png;base64,AAAA" }));

describe("a whiteboard block in a note kept on this machine", () => {
  it("shows an empty drawing, opens its dialog for the note's owner, closes it, and follows the saves", async () => {
    answer("whiteboard_get", null);
    answer("whiteboard_file_list", []);
    answer("whiteboard_save", null);
    render(<NoteEditor value={"Fluxo\n```lousa\nw1abc\n```\n"} onChange={() => undefined} owner={{ kind: "notebook", id: "n1" }} components={noteComponents} />);
    await screen.findByText("Empty whiteboard — click to draw");

    fireEvent.click(screen.getByTestId("abrir-lousa"));
    const dialog = await screen.findByRole("dialog", { name: "Whiteboard" });
    expect(await screen.findByTestId("lousa-local")).toHaveAttribute("data-owner", "notebook:n1");
    expect(screen.getByTestId("lousa-local")).toHaveAttribute("data-id", "w1abc");
    fireEvent.click(screen.getByRole("button", { name: "Close" }));
    await waitFor(() => expect(dialog).not.toBeInTheDocument());

    // A save of that whiteboard redraws its picture.
    answer("whiteboard_get", JSON.stringify([{ id: "a", type: "rectangle", version: 1, versionNonce: 1 }]));
    const saver = new LocalSaver("w1abc");
    saver.changed([{ id: "a", type: "rectangle", version: 1, versionNonce: 1 }]);
    await act(() => saver.close());
    expect(await screen.findByRole("img", { name: "Whiteboard" })).toHaveAttribute("src", "data:image/png;base64,AAAA");
    expect(calls.filter((c) => c.command === "whiteboard_get").every((c) => c.args.id === "w1abc")).toBe(true);
  });

  it("stays a code block without an owner", async () => {
    answer("whiteboard_get", null);
    render(<NoteEditor value={"```lousa\nw1abc\n```\n"} onChange={() => undefined} components={noteComponents} />);
    await screen.findByText("w1abc");
    expect(screen.queryByTestId("bloco-de-lousa")).toBeNull();
  });
});

describe("presses on a whiteboard's layer over a note page", () => {
  it("stay with the layer: the note's editor behind it takes neither the focus nor the cursor", async () => {
    answer("whiteboard_get", null);
    answer("whiteboard_file_list", []);
    const { container } = render(<NoteEditor value={"```lousa\nw1abc\n```\n"} onChange={() => undefined} owner={{ kind: "notebook", id: "n1" }} components={noteComponents} />);
    fireEvent.click(await screen.findByTestId("abrir-lousa"));
    const layer = await screen.findByTestId("lousa-local");
    const press = (target: Element) => ({ button: 0, clientX: 5, clientY: 5, target, preventDefault: vi.fn() });
    const onLayer = press(layer);
    expect(pressAroundEditor(onLayer, document.body)).toBe(false);
    expect(onLayer.preventDefault).not.toHaveBeenCalled();
    // The same press on the page around the editor does move the cursor in.
    expect(pressAroundEditor(press(container), container)).toBe(true);
  });
});
