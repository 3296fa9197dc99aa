import { act, fireEvent, render, screen } from "@testing-library/react";
import { useState } from "react";
import { answer, callsOf } from "../test/fakeBridge";
import { PeoplePicker, useDirectoryPeople, type PickerSuggestion } from "./PeoplePicker";

const ANA = { key: "a", name: "Ana Lima", email: "ana@zel.app", hint: "PM" };
const BRUNO = { key: "b", name: "Bruno Reis", email: "bruno@zel.app" };

function Picker({ firstHighlighted, onPick, onTyped }: { firstHighlighted?: boolean; onPick: (s: PickerSuggestion) => void; onTyped: (t: string) => void }) {
  const [text, setText] = useState("");
  const found = useDirectoryPeople(text, 220);
  const suggestions = text ? [ANA, BRUNO, ...found.results.map((p) => ({ key: p.email, name: p.name, email: p.email }))] : [];
  return (
    <PeoplePicker
      text={text}
      onText={setText}
      suggestions={suggestions}
      onPick={onPick}
      onTyped={onTyped}
      label="Add someone"
      firstHighlighted={firstHighlighted}
      avatar={() => null}
    />
  );
}

describe("people picker", () => {
  afterEach(() => vi.useRealTimers());

  it.each([
    [true, [], "Ana Lima"],
    [false, [], "typed"],
    [false, ["ArrowDown", "ArrowDown"], "Bruno Reis"],
    [false, ["ArrowUp"], "Bruno Reis"],
    [true, ["ArrowDown", "ArrowDown"], "Ana Lima"],
  ])("with the first highlighted %s, %j then Enter takes %s", (first, keys, taken) => {
    const onPick = vi.fn();
    const onTyped = vi.fn();
    render(<Picker firstHighlighted={first} onPick={onPick} onTyped={onTyped} />);
    const field = screen.getByRole("combobox", { name: "Add someone" });
    fireEvent.change(field, { target: { value: "x" } });
    for (const key of keys) fireEvent.keyDown(field, { key });
    fireEvent.keyDown(field, { key: "Enter" });
    if (taken === "typed") expect(onTyped).toHaveBeenCalledWith("x");
    else expect(onPick.mock.calls.map(([s]) => s.name)).toEqual([taken]);
  });

  it("clears the field on Escape without letting the key close what holds it", () => {
    const outer = vi.fn();
    render(
      <div onKeyDown={outer}>
        <Picker onPick={vi.fn()} onTyped={vi.fn()} />
      </div>,
    );
    const field = screen.getByRole("combobox", { name: "Add someone" });
    fireEvent.change(field, { target: { value: "an" } });
    fireEvent.keyDown(field, { key: "Escape" });
    expect(field).toHaveValue("");
    expect(outer).not.toHaveBeenCalled();
    fireEvent.keyDown(field, { key: "Escape" });
    expect(outer).toHaveBeenCalledTimes(1);
  });

  it("asks the directory with the trimmed, lower-cased text from two letters, after the pause", async () => {
    vi.useFakeTimers();
    answer("search_directory", [{ id: "d1", name: "Eva", email: "eva@zel.app", jobTitle: null }]);
    render(<Picker onPick={vi.fn()} onTyped={vi.fn()} />);
    const field = screen.getByRole("combobox", { name: "Add someone" });
    fireEvent.change(field, { target: { value: " E " } });
    await act(async () => vi.advanceTimersByTimeAsync(500));
    expect(callsOf("search_directory")).toHaveLength(0);
    fireEvent.change(field, { target: { value: " Ev " } });
    await act(async () => vi.advanceTimersByTimeAsync(219));
    expect(callsOf("search_directory")).toHaveLength(0);
    await act(async () => vi.advanceTimersByTimeAsync(1));
    expect(callsOf("search_directory").map((c) => c.args)).toEqual([{ query: "ev" }]);
    expect(screen.getAllByRole("option").map((o) => o.textContent)).toEqual(["Ana LimaPM", "Bruno Reisbruno@zel.app", "Evaeva@zel.app"]);
  });
});
