import { useTranslation } from "react-i18next";

export const METER_SEGMENTS = 20;
/** Speech sits low on the scale; the meter shows it larger. */
export const METER_FACTOR = 2.2;

const GRADIENT = {
  backgroundImage: "linear-gradient(90deg, var(--brand-from), var(--brand-to))",
  backgroundSize: `${METER_SEGMENTS * 100}% 100%`,
};

/** How many of the 20 segments a level lights. */
export function litSegments(level: number): number {
  const scaled = Math.min(1, Math.max(0, Number.isFinite(level) ? level : 0) * METER_FACTOR);
  return Math.round(scaled * METER_SEGMENTS);
}

/** A row of 20 segments; the last two light in the destructive colour. */
export function LevelMeter({ level }: { level: number }) {
  const { t } = useTranslation();
  const lit = litSegments(level);
  return (
    <div
      role="meter"
      aria-label={t("audio.level")}
      aria-valuemin={0}
      aria-valuemax={100}
      aria-valuenow={Math.round((lit / METER_SEGMENTS) * 100)}
      className="flex h-2 w-full gap-[2px]"
      data-testid="medidor"
      data-lit={lit}
    >
      {Array.from({ length: METER_SEGMENTS }, (_, i) => {
        const on = i < lit;
        const loud = on && i > 17;
        return (
          <span
            key={i}
            data-on={on ? (loud ? "alto" : "sim") : undefined}
            className={`h-full flex-1 rounded-[1px] transition-colors duration-75 ${loud ? "bg-destructive" : on ? "" : "bg-meter-off"}`}
            // Lit segments show their own slice of one gradient that runs along the meter.
            style={on && !loud ? { ...GRADIENT, backgroundPosition: `${(i / (METER_SEGMENTS - 1)) * 100}% 0` } : undefined}
          />
        );
      })}
    </div>
  );
}
