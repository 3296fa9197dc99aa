// The audio card of the header: two dots that tell whether the microphone and the system sound
// are coming in, and a panel to pick the devices and watch their levels.
import { Mic, MonitorSpeaker, TriangleAlert, Volume2, type LucideIcon } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import {
  getAudioSettings,
  listAudioDevices,
  openMicrophoneSettings,
  restartApp,
  setAudioSettings,
  type AudioDevice,
  type AudioLevel,
  type AudioDevices,
  type AudioSettings,
} from "../generated/commands";
import { errorText } from "../i18n/errors";
import { HeaderPopover } from "../ui/HeaderControls";
import { SILENT_WARNING_MS, useAudioLevels, useAudioMeter } from "./AudioLevels";
import { LevelMeter } from "./LevelMeter";

/** The select's value for the system's default device. */
export const DEFAULT_DEVICE = "__default__";

const codeOf = (e: unknown) => (typeof e === "string" ? e : "unknown");

/** Shown while the microphone has been silent for three seconds or more. */
export function silentMicrophone(mic: AudioLevel | undefined): boolean {
  return mic !== undefined && mic.silentMs >= SILENT_WARNING_MS;
}

function ActivityDot({ lit, channel, state }: { lit: boolean; channel: string; state: string }) {
  return (
    <span
      role="img"
      aria-label={`${channel}: ${state}`}
      title={`${channel} — ${state}`}
      data-lit={lit ? "sim" : "nao"}
      className={`block h-1.5 w-1.5 rounded-full ring-1 ring-background ${
        lit ? "bg-primary shadow-[0_0_4px_1px_var(--primary)]" : "bg-meter-off"
      }`}
    />
  );
}

export function AudioCard() {
  const { t } = useTranslation();
  const { active } = useAudioLevels();
  const [devices, setDevices] = useState<AudioDevices | null>(null);
  const [open, setOpen] = useState(false);

  useEffect(() => {
    let alive = true;
    listAudioDevices().then(
      (answer) => alive && setDevices(answer),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);

  const state = (on: boolean) => t(on ? "audio.receiving" : "audio.noSignal");
  const systemDot = devices === null || devices.systemAudioSupported;

  return (
    <HeaderPopover
      label={t("audio.title")}
      description={t("headerCards.audio")}
      open={open}
      onOpenChange={setOpen}
      testId="cartao-audio"
      buttonClassName="relative"
      icon={
        <>
          <Volume2 className="h-4 w-4" aria-hidden />
          <span className="absolute bottom-1 right-1 flex gap-[2px]">
            <ActivityDot lit={active.mic} channel={t("audio.microphone")} state={state(active.mic)} />
            {systemDot && <ActivityDot lit={active.system} channel={t("audio.systemAudio")} state={state(active.system)} />}
          </span>
        </>
      }
    >
      <AudioPanel devices={devices} />
    </HeaderPopover>
  );
}

function DeviceRow({
  icon: Icon,
  label,
  devices,
  value,
  level,
  hint,
  disabled,
  onChange,
}: {
  icon: LucideIcon;
  label: string;
  devices: AudioDevice[];
  value: string | null | undefined;
  level: AudioLevel | undefined;
  hint?: string;
  disabled: boolean;
  onChange: (id: string | null) => void;
}) {
  const { t } = useTranslation();
  const id = `audio-${label.replace(/\W+/g, "-")}`;
  return (
    <div className="flex flex-col gap-1.5">
      <label htmlFor={id} className="flex items-center gap-2 text-sm font-medium">
        <Icon className="h-4 w-4 text-muted-foreground" aria-hidden />
        {label}
      </label>
      <select
        id={id}
        value={value ?? DEFAULT_DEVICE}
        disabled={disabled}
        onChange={(e) => onChange(e.target.value === DEFAULT_DEVICE ? null : e.target.value)}
        className="h-8 w-full rounded-md border border-field bg-background px-2 text-sm disabled:opacity-60"
      >
        <option value={DEFAULT_DEVICE}>{t("audio.systemDefault")}</option>
        {devices.map((d) => (
          <option key={d.id} value={d.id}>
            {d.name}
          </option>
        ))}
      </select>
      <LevelMeter level={level?.level ?? 0} />
      {hint && <p className="text-xs text-muted-foreground">{hint}</p>}
    </div>
  );
}

/** The card's panel; it holds a request for levels while it is open. */
export function AudioPanel({ devices }: { devices: AudioDevices | null }) {
  const { t } = useTranslation();
  const { levels, error: monitorError, restart } = useAudioMeter();
  const [settings, setSettings] = useState<AudioSettings>({ input: null, output: null });
  const [ownError, setOwnError] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    getAudioSettings().then(
      (answer) => alive && setSettings({ input: answer?.input ?? null, output: answer?.output ?? null }),
      (e: unknown) => alive && setOwnError(codeOf(e)),
    );
    return () => {
      alive = false;
    };
  }, []);

  const change = (part: Partial<AudioSettings>) => {
    const merged = { ...settings, ...part };
    setSettings(merged);
    setAudioSettings({ settings: merged }).then(
      () => undefined,
      (e: unknown) => setOwnError(codeOf(e)),
    );
  };

  const error = ownError ?? monitorError;
  const mac = typeof navigator !== "undefined" && navigator.userAgent.includes("Macintosh");
  const disabled = devices === null;

  return (
    <div className="flex flex-col gap-4" data-testid="painel-audio">
      <div>
        <h2 className="font-display text-base">{t("audio.title")}</h2>
        <p className="text-xs text-muted-foreground">{t("audio.subtitle")}</p>
      </div>
      <DeviceRow
        icon={Mic}
        label={t("audio.microphone")}
        devices={devices?.input ?? []}
        value={settings.input}
        level={levels.mic}
        disabled={disabled}
        onChange={(input) => change({ input })}
      />
      {devices?.systemAudioSupported === true && (
        <DeviceRow
          icon={MonitorSpeaker}
          label={t("audio.systemAudio")}
          devices={devices.output}
          value={settings.output}
          level={levels.system}
          hint={t("audio.systemAudioHint")}
          disabled={disabled}
          onChange={(output) => change({ output })}
        />
      )}
      {devices?.systemAudioSupported === false && (
        <p className="flex items-start gap-2 text-xs text-muted-foreground">
          <MonitorSpeaker className="mt-0.5 h-4 w-4 shrink-0" aria-hidden />
          {t("audio.systemAudioUnavailable")}
        </p>
      )}
      {error && (
        <div role="alert" className="flex items-center justify-between gap-2 text-sm text-destructive">
          <span>{errorText(t, "audio", error)}</span>
          <button type="button" className="btn-ghost px-2 py-1 text-xs" onClick={restart}>
            {t("common.retry")}
          </button>
        </div>
      )}
      {silentMicrophone(levels.mic) && (
        <div role="status" data-testid="microfone-mudo" className="flex flex-col gap-2 rounded-md border border-warning bg-warning-surface p-3 text-sm text-warning-foreground">
          <div className="flex items-center gap-2 font-medium">
            <TriangleAlert className="h-4 w-4 shrink-0" aria-hidden />
            {t("audio.silentTitle")}
          </div>
          <p className="text-xs">{t(mac ? "audio.silentBodyMac" : "audio.silentBody")}</p>
          <div className="flex flex-wrap gap-2">
            <button type="button" className="btn-ghost px-2 py-1 text-xs" onClick={() => void openMicrophoneSettings().catch(() => undefined)}>
              {t("audio.openSettings")}
            </button>
            {mac && (
              <button type="button" className="btn-ghost px-2 py-1 text-xs" onClick={() => void restartApp().catch(() => undefined)}>
                {t("audio.restart")}
              </button>
            )}
          </div>
        </div>
      )}
    </div>
  );
}
