import { AArrowDown, AArrowUp } from "lucide-react";
import { useTranslation } from "react-i18next";
import { modKeyName } from "../lib/platform";
import { HoverCard } from "../ui/HoverCard";
import { neighbourSize, percent, stepTextSize } from "./textSize";
import { useTextSize } from "./useTextSize";

export function TextSizeControl() {
  const { t } = useTranslation();
  const factor = useTextSize();
  const key = modKeyName();

  const button = (step: 1 | -1) => {
    const target = neighbourSize(factor, step);
    const bigger = step === 1;
    const label = t(bigger ? "common.textBigger" : "common.textSmaller");
    const Icon = bigger ? AArrowUp : AArrowDown;
    const move =
      target === null
        ? t(bigger ? "common.textSizeMax" : "common.textSizeMin")
        : t(bigger ? "common.textBiggerTo" : "common.textSmallerTo", { pct: percent(target) });
    return (
      <HoverCard
        title={t("common.textSizeNow", { pct: percent(factor) })}
        description={
          <>
            <span className="block">{move}</span>
            <span className="mt-1 block">{t("common.textSizeKeys", { "tecla": key })}</span>
          </>
        }
      >
        <button
          type="button"
          aria-label={label}
          aria-disabled={target === null}
          className="header-button aria-disabled:opacity-40"
          onClick={() => {
            if (target !== null) stepTextSize(step);
          }}
        >
          <Icon className="h-4 w-4" aria-hidden />
        </button>
      </HoverCard>
    );
  };

  return (
    <div role="group" aria-label={t("common.textSize")} className="flex items-center">
      {button(-1)}
      {button(1)}
    </div>
  );
}
