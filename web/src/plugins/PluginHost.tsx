// The layer over the page area that holds the plug-in frames: a frame is made the first time its
// module opens and kept (hidden) while another module shows, so a plug-in keeps its state.
import { useEffect, useState } from "react";
import { useRouter } from "../shell/router";
import { isPluginModule } from "../shell/routes";
import { PluginFrame } from "./PluginFrame";
import { usePluginList } from "./usePluginList";

export function PluginHost({ email }: { email: string | undefined }) {
  const { activeModule: modulo } = useRouter();
  const plugins = usePluginList(email);
  const active = isPluginModule(modulo) ? modulo.slice("plugin:".length) : null;
  const [opened, setOpened] = useState<string[]>([]);

  useEffect(() => {
    if (active && plugins?.some((p) => p.id === active)) setOpened((a) => (a.includes(active) ? a : [...a, active]));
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
