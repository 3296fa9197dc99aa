import { render, screen } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { Hash } from "lucide-react";
import { COLORS, colorFor, filterIcons, iconFor, ICONS } from "./look";
import { LookPicker } from "./LookPicker";

describe("icon and colour", () => {
  it("has the keys in picker order and falls back to hash and slate", () => {
    expect(ICONS).toHaveLength(105);
    expect(COLORS.map(([k]) => k)).toEqual(["slate", "red", "orange", "amber", "lime", "emerald", "teal", "sky", "violet", "pink"]);
    expect(iconFor("nao-existe")).toBe(Hash);
    expect(iconFor(null)).toBe(Hash);
    expect(colorFor("roxo")).toEqual(colorFor("slate"));
    expect(filterIcons("  CHE ")).toEqual(["checks", "check", "usercheck"]);
  });

  it("the picker sends hash with a colour and slate with an icon when the other is missing", async () => {
    const user = userEvent.setup();
    const onChange = vi.fn();
    render(<LookPicker value={{ icon: null, color: null }} onChange={onChange} />);
    await user.click(screen.getByRole("button", { name: "Icon and color" }));
    await user.click(screen.getByRole("radio", { name: "sky" }));
    expect(onChange).toHaveBeenLastCalledWith({ icon: "hash", color: "sky" });
    await user.click(screen.getByRole("button", { name: "rocket" }));
    expect(onChange).toHaveBeenLastCalledWith({ icon: "rocket", color: "slate" });
    await user.type(screen.getByRole("textbox", { name: "Filter icons" }), "zzz");
    expect(screen.getByText("Nothing matches.")).toBeInTheDocument();
  });
});
