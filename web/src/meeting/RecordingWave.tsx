import { useTranslation } from "react-i18next";

const HEIGHTS = [10, 16, 7, 13];

/** Four moving bars: this machine is recording. */
export function RecordingWave({ className = "" }: { className?: string }) {
  const { t } = useTranslation();
  return (
    <span role="img" aria-label={t("meetings.recording")} className={`zel-wave flex h-4 items-center gap-[2px] ${className}`}>
      {HEIGHTS.map((h, i) => (
        <span key={i} className="block w-[2px] rounded bg-go" style={{ height: h }} />
      ))}
    </span>
  );
}
