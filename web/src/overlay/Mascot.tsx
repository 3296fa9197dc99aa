// The mascot's picture: a round face with two square hands, eyes that follow a point, cheeks,
// the audio wave while recording and a rising "z" while asleep. States are data attributes
// on the root; the animations live in mascot.css.
import "./mascot.css";
import type { Expression, Point, Reaction } from "./mascot";

const BARS = [26, 42, 18, 34];

export interface MascotProps {
  reaction: Reaction | null;
  /** Restarts the body's animation for each new reaction. */
  reactionCount: number;
  expression: Expression;
  asleep: boolean;
  carried: boolean;
  blinking: boolean;
  eyes: Point;
  /** Bar scales while recording; none otherwise. */
  wave: number[] | null;
}

/** Two arcs from (111, y) to (123, y) and from (139, y) to (151, y), bulging by `bulge` (up when negative). */
function Arcs({ y, bulge }: { y: number; bulge: number }) {
  return (
    <g className="b-olhos" fill="none" stroke="var(--boneco-tinta)" strokeWidth={4} strokeLinecap="round">
      {[111, 139].map((x) => (
        <path key={x} d={`M${x} ${y} Q${x + 6} ${y + bulge} ${x + 12} ${y}`} />
      ))}
    </g>
  );
}

function Eyes({ expression, blinking }: { expression: Expression; blinking: boolean }) {
  if (expression === "feliz") return <Arcs y={127} bulge={-9} />;
  if (expression === "dormindo") return <Arcs y={124} bulge={7} />;
  return (
    <g className={`b-olhos${blinking ? " piscando" : ""}`} fill="var(--boneco-tinta)">
      <ellipse cx={117} cy={124} rx={5.2} ry={7.2} />
      <ellipse cx={145} cy={124} rx={5.2} ry={7.2} />
    </g>
  );
}

export function Mascot(props: MascotProps) {
  const { reaction, reactionCount, expression, asleep, carried, blinking, eyes, wave } = props;
  const showZ = asleep && reaction === null;
  return (
    <svg
      className="zel-boneco"
      viewBox="26 64 212 120"
      overflow="visible"
      aria-hidden
      data-reaction={reaction ?? undefined}
      data-expression={expression}
      data-sleeping={showZ ? "" : undefined}
      data-loaded={carried ? "" : undefined}
    >
      <defs>
        <linearGradient id="b-pele" x1="0" y1="0" x2="0" y2="1">
          <stop offset="0" stopColor="#fffdfb" />
          <stop offset="0.6" stopColor="#fff2ea" />
          <stop offset="1" stopColor="#ffe2d6" />
        </linearGradient>
        <linearGradient id="b-contorno" gradientUnits="userSpaceOnUse" x1={32} y1={176} x2={224} y2={80}>
          <stop offset="0" stopColor="var(--boneco-laranja)" />
          <stop offset="0.5" stopColor="var(--boneco-coral)" />
          <stop offset="1" stopColor="var(--boneco-vermelho)" />
        </linearGradient>
      </defs>
      <g className="b-corpo" key={reactionCount}>
        <g fill="url(#b-pele)" stroke="url(#b-contorno)" strokeWidth={9.5} strokeLinejoin="round">
          <rect className="b-mao b-mao--e" x={46} y={128} width={30} height={30} rx={7} />
          <rect className="b-mao b-mao--d" x={186} y={98} width={30} height={30} rx={7} />
        </g>
        {wave && (
          <g className="b-onda">
            {BARS.map((length, i) => (
              <rect
                key={i}
                x={192 + i * 13.25 - 3.5}
                y={156 - length / 2}
                width={7}
                height={length}
                rx={3.5}
                fill="var(--boneco-onda)"
                stroke="#fff"
                strokeWidth={2.5}
                style={{ transform: `scaleY(${wave[i] ?? 0.35})` }}
              />
            ))}
          </g>
        )}
        <g className="b-rosto">
          <rect x={72} y={78} width={118} height={100} rx={46} fill="url(#b-pele)" stroke="url(#b-contorno)" strokeWidth={9.5} strokeLinejoin="round" />
          <ellipse className="b-gloss" cx={104} cy={96} rx={13} ry={6.5} fill="#fff" opacity={0.7} />
          <g className="b-bochechas" opacity={expression === "aberto" ? 1 : 0.55}>
            <ellipse cx={106} cy={142} rx={7.5} ry={4} fill="var(--boneco-vermelho)" opacity={0.22} />
            <ellipse cx={152} cy={142} rx={7.5} ry={4} fill="var(--boneco-vermelho)" opacity={0.22} />
          </g>
          <g className="b-olhar" style={{ transform: `translate(${eyes.x}px, ${eyes.y}px)` }}>
            <Eyes expression={expression} blinking={blinking} />
          </g>
        </g>
      </g>
      {showZ && (
        <g className="b-zzz" fill="var(--boneco-coral)" stroke="#fff" strokeWidth={2.4} fontWeight="bold" paintOrder="stroke">
          <text x={222} y={86} fontSize={36}>z</text>
          <text x={244} y={62} fontSize={30}>z</text>
          <text x={262} y={40} fontSize={24}>z</text>
        </g>
      )}
    </svg>
  );
}
