// Keeps the page scrolled to the bottom while a text is typed in, as long as the user is
// following it: each display frame moves 12 % of the remaining distance (all of it with reduced
// motion). A scroll by the user of at least 2 px decides again: following when the bottom is
// less than 160 px away.
import { useEffect, useRef } from "react";
import { prefersReducedMotion } from "./useEnhancement";

export const FOLLOW_WITHIN_PX = 160;
export const FOLLOW_SHARE = 0.12;
export const SCROLL_DECIDES_PX = 2;

export interface Scroller {
  scrollTop: number;
  scrollHeight: number;
  clientHeight: number;
}

/** The scroll position one frame later, for a follower. */
export function nextScrollTop(s: Scroller, reducedMotion: boolean): number {
  const bottom = s.scrollHeight - s.clientHeight;
  const remaining = bottom - s.scrollTop;
  if (remaining <= 0) return s.scrollTop;
  return reducedMotion ? bottom : s.scrollTop + Math.max(1, remaining * FOLLOW_SHARE);
}

/** Whether a user who scrolled to here follows the text. */
export function follows(s: Scroller): boolean {
  return s.scrollHeight - s.clientHeight - s.scrollTop < FOLLOW_WITHIN_PX;
}

function scrollerOf(element: HTMLElement | null): HTMLElement | null {
  for (let e = element?.parentElement ?? null; e; e = e.parentElement) {
    const overflow = getComputedStyle(e).overflowY;
    if (overflow === "auto" || overflow === "scroll") return e;
  }
  return null;
}

/** An anchor at the end of the text; follows while `active`. */
export function FollowingScroll({ active }: { active: boolean }) {
  const anchor = useRef<HTMLSpanElement>(null);
  useEffect(() => {
    if (!active) return;
    const scroller = scrollerOf(anchor.current);
    if (!scroller) return;
    let following = true;
    let seen = scroller.scrollTop;
    const onScroll = () => {
      if (Math.abs(scroller.scrollTop - seen) < SCROLL_DECIDES_PX) return;
      seen = scroller.scrollTop;
      following = follows(scroller);
    };
    let frame = requestAnimationFrame(function step() {
      if (following) {
        const next = nextScrollTop(scroller, prefersReducedMotion());
        if (next !== scroller.scrollTop) {
          scroller.scrollTop = next;
          seen = scroller.scrollTop;
        }
      }
      frame = requestAnimationFrame(step);
    });
    scroller.addEventListener("scroll", onScroll, { passive: true });
    return () => {
      cancelAnimationFrame(frame);
      scroller.removeEventListener("scroll", onScroll);
    };
  }, [active]);
  return <span ref={anchor} aria-hidden data-testid="ancora-da-melhoria" />;
}
