// The live status of an open board in its header: nothing while it loads, "unsaved" while
// changes wait for the server, else a dot with "Live" or "Reconnecting…"; and up to 4 avatars
// of the people who have it open, then "+N".
import { useTranslation } from "react-i18next";
import type { EstadoDoBoard } from "./aoVivo/documento";
import { iniciais } from "./Avatares";

export const PRESENTES_MOSTRADOS = 4;

export function EstadoAoVivo({ estado }: { estado: EstadoDoBoard }) {
  const { t } = useTranslation();
  if (estado.carregando || estado.falhou) return <div data-testid="estado-ao-vivo" data-slot="live-status" />;
  if (estado.semGravar)
    return (
      <div data-testid="estado-ao-vivo" data-slot="live-status" data-estado="sem-gravar" className="shrink-0 rounded-full bg-amber-500/15 px-2 py-0.5 text-xs font-medium text-amber-800 dark:text-amber-300">
        {t("boards.unsaved")}
      </div>
    );
  return (
    <div
      data-testid="estado-ao-vivo"
      data-slot="live-status"
      data-estado={estado.aoVivo ? "ao-vivo" : "reconectando"}
      role="status"
      className="flex shrink-0 items-center gap-1.5 text-xs text-muted-foreground"
    >
      <span aria-hidden className={`h-2 w-2 rounded-full ${estado.aoVivo ? "bg-emerald-500" : "bg-amber-500 motion-safe:animate-pulse"}`} />
      {estado.aoVivo ? t("boards.live") : t("boards.reconnecting")}
    </div>
  );
}

export function Presentes({ estado }: { estado: EstadoDoBoard }) {
  const { t } = useTranslation();
  const { presentes } = estado;
  const mostrados = presentes.slice(0, PRESENTES_MOSTRADOS);
  const resto = presentes.length - mostrados.length;
  if (presentes.length === 0) return <div data-testid="presentes" data-slot="presence" />;
  return (
    <div
      data-testid="presentes"
      data-slot="presence"
      data-quantos={presentes.length}
      role="img"
      aria-label={t("boards.present", { count: presentes.length, names: presentes.map((p) => p.name).join(", ") })}
      className="flex shrink-0 items-center -space-x-1.5"
    >
      {mostrados.map((p) => (
        <span
          key={p.email}
          data-testid="presente"
          title={p.name}
          className="inline-flex h-6 w-6 items-center justify-center rounded-full border-2 border-background text-[10px] font-semibold text-white"
          style={{ background: p.color.replace("55%)", "38%)") }}
        >
          {iniciais({ email: p.email, name: p.name })}
        </span>
      ))}
      {resto > 0 && <span className="pl-2.5 text-xs tabular-nums text-muted-foreground">+{resto}</span>}
    </div>
  );
}
