// Components whose code loads the first time they are shown, as with React's `lazy`, and whose
// code can also be loaded ahead: once it is there the component renders at once, without
// suspending. Tests load every such component before they render (see test/setup.ts), so what
// they check never waits on how fast a module loads.
import { createElement, lazy, type ComponentType } from "react";

const loaders = new Set<() => Promise<unknown>>();

/** A lazily loaded component; `preload` loads its code ahead of its first showing. */
export type LazyComponent<P extends object> = ComponentType<P> & { preload: () => Promise<unknown> };

/**
 * A component shown through `load`'s answer; put it inside a `Suspense` for the first showing.
 * A showing that has to wait for the code shows the fallback for at least 300 ms (React holds
 * back what replaces a fallback that long), so code a screen is likely to need next is best
 * loaded ahead with `preload`.
 */
export function lazyComponent<P extends object>(load: () => Promise<ComponentType<P>>): LazyComponent<P> {
  let loaded: ComponentType<P> | null = null;
  let loading: Promise<ComponentType<P>> | null = null;
  const preload = () =>
    (loading ??= load().then((component) => {
      loaded = component;
      return component;
    }));
  loaders.add(preload);
  const Suspending = lazy(() => preload().then((component) => ({ default: component })));
  function Lazy(props: P) {
    return createElement((loaded ?? Suspending) as ComponentType<P>, props);
  }
  return Object.assign(Lazy, { preload });
}

/** Loads the code of every lazy component declared so far, and of those that code declares in
 * turn; resolves once all of it is there. */
export async function loadLazyComponents(): Promise<void> {
  const done = new Set<() => Promise<unknown>>();
  for (;;) {
    const next = [...loaders].filter((load) => !done.has(load));
    if (next.length === 0) return;
    for (const load of next) done.add(load);
    await Promise.all(next.map((load) => load()));
  }
}
