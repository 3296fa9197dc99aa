// The dots of the waiting animation: where each one turns and drifts.

export interface OrbitDot {
  /** Its direction from the centre, in degrees. */
  angle: number;
  /** How close and how far from the centre it drifts, in pixels. */
  near: number;
  far: number;
  /** One full turn, in seconds; counter-clockwise for odd dots. */
  turnS: number;
  clockwise: boolean;
  /** One drift out and back, in seconds, started this many seconds early (negative). */
  driftS: number;
  delayS: number;
  size: number;
  opacity: number;
}

export const ORBIT_DOTS = 14;

export function orbitDot(e: number): OrbitDot {
  const far = 9 + ((e * 3) % 5);
  return {
    angle: (e * 137.5) % 360,
    near: 2.5 + (e % 4) * 1.2,
    far,
    turnS: 3.1 + (e % 5) * 0.47,
    clockwise: e % 2 === 0,
    driftS: 1.9 + (e % 7) * 0.31,
    delayS: -(e * 0.37),
    size: e % 5 === 0 ? 2.6 : 1.9,
    opacity: 1 - (far / 16) * 0.45,
  };
}

export function orbitDots(): OrbitDot[] {
  return Array.from({ length: ORBIT_DOTS }, (_, e) => orbitDot(e));
}
