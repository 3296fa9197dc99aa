import { describe, expect, it } from "vitest";
import { rovingTarget, type RovingAxis } from "./rovingFocus";

describe("moving within a group of controls", () => {
  it.each<[string, number, number, RovingAxis, number | null]>([
    ["ArrowRight", 0, 3, "horizontal", 1],
    ["ArrowRight", 2, 3, "horizontal", 2],
    ["ArrowLeft", 0, 3, "horizontal", 0],
    ["ArrowDown", 1, 3, "horizontal", null],
    ["ArrowDown", 1, 3, "vertical", 2],
    ["ArrowUp", 1, 3, "vertical", 0],
    ["ArrowRight", 1, 3, "vertical", null],
    ["ArrowDown", 0, 4, "both", 1],
    ["ArrowLeft", 3, 4, "both", 2],
    ["Home", 2, 4, "both", 0],
    ["End", 0, 4, "vertical", 3],
    ["Tab", 0, 4, "both", null],
    ["ArrowRight", 0, 0, "both", null],
  ])("%s from %i of %i (%s) goes to %s", (key, at, count, axis, expected) => {
    expect(rovingTarget(key, at, count, axis)).toBe(expected);
  });
});
