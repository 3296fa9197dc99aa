// One Tab stop for a group of like controls (a row of tiles, the days of a ruler, a list of
// cards): Tab reaches the group once, at the control used last (else its first), and the arrow
// keys, Home and End move within it. The group's controls carry `data-roving-item`; disabled
// ones are skipped.
import { useCallback, useLayoutEffect, useRef, type FocusEvent, type KeyboardEvent } from "react";

/** Which arrows move: left and right, up and down, or all four (a grid read in order). */
export type RovingAxis = "horizontal" | "vertical" | "both";

const NEXT: Record<RovingAxis, string[]> = {
  horizontal: ["ArrowRight"],
  vertical: ["ArrowDown"],
  both: ["ArrowRight", "ArrowDown"],
};
const PREVIOUS: Record<RovingAxis, string[]> = {
  horizontal: ["ArrowLeft"],
  vertical: ["ArrowUp"],
  both: ["ArrowLeft", "ArrowUp"],
};

/** Where focus goes from `at` (-1: none) among `count` controls for `key`; null when the key is not the group's. */
export function rovingTarget(key: string, at: number, count: number, axis: RovingAxis): number | null {
  if (count === 0) return null;
  if (key === "Home") return 0;
  if (key === "End") return count - 1;
  if (NEXT[axis].includes(key)) return at < 0 ? 0 : Math.min(count - 1, at + 1);
  if (PREVIOUS[axis].includes(key)) return at < 0 ? 0 : Math.max(0, at - 1);
  return null;
}

export function useRovingFocus<E extends HTMLElement>(axis: RovingAxis = "both") {
  const ref = useRef<E>(null);
  const last = useRef<HTMLElement | null>(null);

  const items = useCallback(
    () =>
      [...(ref.current?.querySelectorAll<HTMLElement>("[data-roving-item]") ?? [])].filter(
        (el) => !(el instanceof HTMLButtonElement && el.disabled),
      ),
    [],
  );
  const settle = useCallback(() => {
    const list = items();
    const stop = last.current && list.includes(last.current) ? last.current : list[0];
    for (const el of list) el.tabIndex = el === stop ? 0 : -1;
  }, [items]);
  // After every drawing: controls come and go (a filter, a new list).
  useLayoutEffect(settle);

  const onFocus = (e: FocusEvent<E>) => {
    const target = e.target;
    if (!(target instanceof HTMLElement) || !target.hasAttribute("data-roving-item")) return;
    last.current = target;
    settle();
  };
  const onKeyDown = (e: KeyboardEvent<E>) => {
    if (e.altKey || e.ctrlKey || e.metaKey || e.shiftKey) return;
    const list = items();
    const at = list.indexOf(document.activeElement as HTMLElement);
    const to = rovingTarget(e.key, at, list.length, axis);
    if (to === null || at < 0) return;
    e.preventDefault();
    list[to].focus();
  };
  return { ref, onFocus, onKeyDown };
}
