// The slowly drifting constellation behind the sign-in card (the same one as the browser's
// sign-in page): 14 points orbiting their rest positions, joined by 7 polylines.
import { useEffect, useRef } from "react";

/** x, y, orbit radius a, period s (seconds), phase f. */
export const POINTS: ReadonlyArray<readonly [number, number, number, number, number]> = [
  [-40, 210, 16, 19, 0.0],
  [300, 40, 13, 23, 1.1],
  [640, 300, 18, 17, 2.3],
  [980, 90, 14, 26, 0.7],
  [1260, 260, 16, 21, 3.4],
  [-40, 690, 15, 24, 1.9],
  [240, 520, 17, 18, 2.8],
  [520, 760, 14, 22, 0.4],
  [900, 470, 18, 20, 3.9],
  [1260, 620, 15, 25, 1.3],
  [180, -40, 12, 27, 2.1],
  [470, 840, 13, 16, 0.9],
  [1030, 840, 14, 28, 3.1],
  [1050, -40, 12, 15, 2.6],
];

export const LINES: ReadonlyArray<readonly number[]> = [
  [0, 1, 2, 3, 4],
  [5, 6, 7, 8, 9],
  [10, 1, 6, 7, 11],
  [3, 8, 12],
  [2, 7],
  [1, 2, 8],
  [13, 3],
];

/** Where each point is drawn `seconds` after the page loaded. */
export function positions(seconds: number): Array<[number, number]> {
  return POINTS.map(([x, y, a, s, f]) => {
    const angle = (2 * Math.PI * seconds) / s + f;
    return [x + Math.cos(angle) * a, y + Math.sin(angle) * a * 0.7];
  });
}

const fmt = (v: number) => v.toFixed(1);

/** Time between two drawings of the drift. */
export const FRAME_MS = 125;

function reducedMotion(): boolean {
  return typeof window.matchMedia === "function" && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
}

export function Constellation({ className = "" }: { className?: string }) {
  const svg = useRef<SVGSVGElement>(null);

  useEffect(() => {
    const root = svg.current;
    if (!root) return;
    const circles = Array.from(root.querySelectorAll("circle"));
    const polylines = Array.from(root.querySelectorAll("polyline"));
    const draw = (seconds: number) => {
      const at = positions(seconds);
      circles.forEach((c, i) => {
        c.setAttribute("cx", fmt(at[i][0]));
        c.setAttribute("cy", fmt(at[i][1]));
      });
      polylines.forEach((p, i) => {
        p.setAttribute("points", LINES[i].map((n) => `${fmt(at[n][0])},${fmt(at[n][1])}`).join(" "));
      });
    };
    if (reducedMotion() || typeof requestAnimationFrame !== "function") {
      draw(0);
      return;
    }
    // The points move a few pixels a second: a handful of frames a second draws the same
    // drift, and the page stays idle between them instead of painting every display frame.
    const start = performance.now();
    let frame = 0;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const tick = (now: number) => {
      draw((now - start) / 1000);
      timer = setTimeout(() => (frame = requestAnimationFrame(tick)), FRAME_MS);
    };
    frame = requestAnimationFrame(tick);
    return () => {
      clearTimeout(timer);
      cancelAnimationFrame(frame);
    };
  }, []);

  const rest = positions(0);
  return (
    <svg
      ref={svg}
      aria-hidden
      data-testid="constelacao"
      viewBox="0 0 1200 800"
      preserveAspectRatio="xMidYMid slice"
      className={`pointer-events-none absolute inset-0 h-full w-full ${className}`}
      style={{ opacity: 0.07 }}
    >
      <g fill="none" stroke="currentColor" strokeWidth={1}>
        {LINES.map((line, i) => (
          <polyline key={i} points={line.map((n) => `${fmt(rest[n][0])},${fmt(rest[n][1])}`).join(" ")} />
        ))}
      </g>
      <g fill="currentColor">
        {rest.map(([x, y], i) => (
          <circle key={i} cx={fmt(x)} cy={fmt(y)} r={2} opacity={0.6} />
        ))}
      </g>
    </svg>
  );
}
