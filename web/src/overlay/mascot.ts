// The mascot's rules, apart from drawing: reactions and their priorities, the audio wave's
// bars, where the eyes look, and when a press becomes a drag.

export type Reaction = "aceno" | "pulo";

export const REACTIONS: Record<Reaction, { ms: number; priority: number }> = {
  "aceno": { ms: 1700, priority: 1 },
  "pulo": { ms: 760, priority: 2 },
};

/** A request for `wanted` while `running` plays: ignored for the same reaction or one of higher
 * priority running; otherwise it replaces it. */
export function replaces(running: Reaction | null, wanted: Reaction): boolean {
  if (running === null) return true;
  return running !== wanted && REACTIONS[running].priority <= REACTIONS[wanted].priority;
}

export type Expression = "feliz" | "dormindo" | "aberto";

export function expression(reaction: Reaction | null, carried: boolean, asleep: boolean, recording: boolean): Expression {
  if (reaction || carried) return "feliz";
  if (asleep && !recording) return "dormindo";
  return "aberto";
}

/** A bar's vertical scale for an audio level: a silent bar keeps 35 % of its height. */
export function barScale(level: number): number {
  const l = Number.isFinite(level) ? Math.min(Math.max(level, 0), 1) : 0;
  return 0.35 + Math.sqrt(l) * 0.65;
}

export interface Point {
  x: number;
  y: number;
}

/** The picture's coordinate box and the point between the eyes. */
export const PICTURE = { x: 26, y: 64, width: 212, height: 120 } as const;
const EYES = { x: 131, y: 124 };

/** How far the eyes move (picture units) towards `look`, a point of the page, given where the
 * picture is drawn on the page. */
export function eyeOffset(
  look: Point | null,
  drawn: { left: number; top: number; width: number; height: number },
  asleep: boolean,
): Point {
  if (!look || asleep) return { x: 0, y: 0 };
  const cx = drawn.left + ((EYES.x - PICTURE.x) / PICTURE.width) * drawn.width;
  const cy = drawn.top + ((EYES.y - PICTURE.y) / PICTURE.height) * drawn.height;
  const dx = look.x - cx;
  const dy = look.y - cy;
  const d = Math.hypot(dx, dy) || 1;
  const k = Math.min(1, d / 240);
  return { x: (dx / d) * 6 * k, y: (dy / d) * 4 * k };
}

/** A pointer answer worth following: the first, or a move of at least a pixel on an axis. */
export function movedEnough(last: Point | null, next: Point): boolean {
  return !last || Math.abs(next.x - last.x) >= 1 || Math.abs(next.y - last.y) >= 1;
}

/** A press becomes a drag once the pointer has gone 4 pixels (horizontal plus vertical). */
export const DRAG_PX = 4;
export function startsDrag(press: Point, now: Point): boolean {
  return Math.abs(now.x - press.x) + Math.abs(now.y - press.y) >= DRAG_PX;
}
