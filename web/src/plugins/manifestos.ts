// Plug-in manifests for the run: one shared request per plug-in id and url; a failed one is
// dropped so that the next attempt asks again.
import { pluginManifest, type PluginManifest } from "../generated/commands";

const pedidos = new Map<string, Promise<PluginManifest>>();

/** The manifest of a plug-in; `novo` asks again past the shared request (a retry). */
export function lerManifesto(id: string, url: string, novo = false): Promise<PluginManifest> {
  const chave = JSON.stringify([id, url]);
  const guardado = pedidos.get(chave);
  if (guardado && !novo) return guardado;
  const pedido = pluginManifest({ id, url });
  pedidos.set(chave, pedido);
  pedido.catch(() => {
    if (pedidos.get(chave) === pedido) pedidos.delete(chave);
  });
  return pedido;
}

/** Forgets every manifest (tests). */
export function esquecerManifestos(): void {
  pedidos.clear();
}
