// The layer over the page area that holds the plug-in frames: a frame is made the first time its
// module opens and kept (hidden) while another module shows, so a plug-in keeps its state.
//
// Never two frames of one origin at once: frames of one origin may script each other (they are
// sandboxed with "allow-same-origin"), and so one plug-in's page could use another's bridge, its
// data and its engines. The plug-in that opens takes the place of a kept frame of its origin,
// which closes as a frame that goes away does.
import { useEffect, useState } from "react";
import type { Plugin } from "../generated/commands";
import { useRouter } from "../shell/router";
import { isPluginModule } from "../shell/routes";
import { PluginFrame } from "./PluginFrame";
import { pluginOrigin } from "./pluginBridge";
import { usePluginList } from "./usePluginList";

/** The frames kept once `id` opens: `open` without those of its origin, then `id`. */
export function framesAfterOpening(open: string[], id: string, plugins: Plugin[]): string[] {
  if (open.includes(id)) return open;
  const originOf = (pluginId: string) => {
    const p = plugins.find((q) => q.id === pluginId);
    return p ? pluginOrigin(p.url, window.location.origin) : null;
  };
  const itsOrigin = originOf(id);
  return [...open.filter((other) => itsOrigin === null || originOf(other) !== itsOrigin), id];
}

export function PluginHost({ email }: { email: string | undefined }) {
  const { activeModule: modulo } = useRouter();
  const plugins = usePluginList(email);
  const active = isPluginModule(modulo) ? modulo.slice("plugin:".length) : null;
  const [opened, setOpened] = useState<string[]>([]);

  useEffect(() => {
    if (active && plugins?.some((p) => p.id === active)) setOpened((a) => framesAfterOpening(a, active, plugins));
  }, [active, plugins]);

  if (!plugins) return null;
  const frames = opened.flatMap((id) => plugins.filter((p) => p.id === id));
  if (frames.length === 0) return null;
  return (
    <div className={active ? "absolute inset-0" : "hidden"} data-testid="hospede-de-plugins">
      {frames.map((p) => (
        <PluginFrame key={p.id} plugin={p} active={p.id === active} plugins={plugins} />
      ))}
    </div>
  );
}
