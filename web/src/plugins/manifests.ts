// Plug-in manifests for the run: one shared request per plug-in id and url; a failed one is
// dropped so that the next attempt asks again.
import { pluginManifest, type PluginManifest } from "../generated/commands";

const requests = new Map<string, Promise<PluginManifest>>();

/** The manifest of a plug-in; `novo` asks again past the shared request (a retry). */
export function readManifest(id: string, url: string, fresh = false): Promise<PluginManifest> {
  const key = JSON.stringify([id, url]);
  const cached = requests.get(key);
  if (cached && !fresh) return cached;
  const request = pluginManifest({ id, url });
  requests.set(key, request);
  request.catch(() => {
    if (requests.get(key) === request) requests.delete(key);
  });
  return request;
}

/** Forgets every manifest (tests). */
export function forgetManifests(): void {
  requests.clear();
}
