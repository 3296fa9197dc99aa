// The layer over the page area that holds the plug-in frames: a frame is made the first time its
// module opens and kept (hidden) while another module shows, so a plug-in keeps its state.
import { useEffect, useState } from "react";
import { useRouter } from "../shell/router";
import { isPluginModule } from "../shell/routes";
import { QuadroDoPlugin } from "./QuadroDoPlugin";
import { usePluginList } from "./usePluginList";

export function HospedeDePlugins({ email }: { email: string | undefined }) {
  const { modulo } = useRouter();
  const plugins = usePluginList(email);
  const ativo = isPluginModule(modulo) ? modulo.slice("plugin:".length) : null;
  const [abertos, setAbertos] = useState<string[]>([]);

  useEffect(() => {
    if (ativo && plugins?.some((p) => p.id === ativo)) setAbertos((a) => (a.includes(ativo) ? a : [...a, ativo]));
  }, [ativo, plugins]);

  if (!plugins) return null;
  const quadros = abertos.flatMap((id) => plugins.filter((p) => p.id === id));
  if (quadros.length === 0) return null;
  return (
    <div className={ativo ? "absolute inset-0" : "hidden"} data-testid="hospede-de-plugins">
      {quadros.map((p) => (
        <QuadroDoPlugin key={p.id} plugin={p} ativo={p.id === ativo} plugins={plugins} />
      ))}
    </div>
  );
}
