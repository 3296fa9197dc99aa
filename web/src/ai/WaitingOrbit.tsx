// The small animation shown while an AI answer is being prepared: 14 dots, each turning around
// the centre while it drifts out and back along its direction. Still with reduced motion.
import type { CSSProperties } from "react";
import { orbitDots } from "./orbit";

const DOTS = orbitDots();

export function WaitingOrbit() {
  return (
    <span aria-hidden className="zel-orbita relative inline-block h-8 w-8 shrink-0" data-testid="orbita-de-espera">
      {DOTS.map((dot, e) => (
        <span
          key={e}
          className="zel-orbit absolute inset-0"
          style={
            {
              animationDuration: `${dot.turnS}s`,
              animationDirection: dot.clockwise ? "normal" : "reverse",
            } as CSSProperties
          }
        >
          <span className="absolute left-1/2 top-1/2" style={{ transform: `rotate(${dot.angle}deg)` }}>
            <span
              className="zel-drift absolute block rounded-full bg-primary"
              style={
                {
                  width: dot.size,
                  height: dot.size,
                  marginLeft: -dot.size / 2,
                  marginTop: -dot.size / 2,
                  opacity: dot.opacity,
                  animationDuration: `${dot.driftS}s`,
                  animationDelay: `${dot.delayS}s`,
                  "--zel-near": `${dot.near}px`,
                  "--zel-far": `${dot.far}px`,
                } as CSSProperties
              }
            />
          </span>
        </span>
      ))}
    </span>
  );
}
