import {
  createContext,
  useCallback,
  useContext,
  useEffect,
  useMemo,
  useReducer,
  useRef,
  type MutableRefObject,
  type ReactNode,
} from "react";
import * as nav from "./routes";
import type { Direction, Route, RouterState } from "./routes";

type Action = { type: "go"; route: Route } | { type: "back" } | { type: "trocar"; moduleId: string };

function reducer(state: RouterState, action: Action): RouterState {
  switch (action.type) {
    case "go":
      return nav.go(state, action.route);
    case "back":
      return nav.back(state);
    case "trocar":
      return nav.switchModule(state, action.moduleId);
  }
}

/**
 * Asked before the page changes (go, back, another module). Answering true holds the change;
 * the guard calls `proceed` later to let it through (for instance once unsaved edits are
 * saved or discarded).
 */
export type LeaveGuard = (proceed: () => void) => boolean;

interface RouterValue {
  route: Route;
  direction: Direction;
  go: (route: Route) => void;
  back: () => void;
  canGoBack: boolean;
  activeModule: string;
  switchModule: (moduleId: string) => void;
}

const RouterContext = createContext<RouterValue | null>(null);
const GuardContext = createContext<MutableRefObject<LeaveGuard | null> | null>(null);

export function RouterProvider({ children, initial }: { children: ReactNode; initial?: RouterState }) {
  const [state, dispatch] = useReducer(reducer, initial ?? nav.initialRouterState);
  const guard = useRef<LeaveGuard | null>(null);
  const guarded = useCallback((action: Action) => {
    const ask = guard.current;
    if (ask && ask(() => dispatch(action))) return;
    dispatch(action);
  }, []);
  const go = useCallback((route: Route) => guarded({ type: "go", route }), [guarded]);
  const back = useCallback(() => guarded({ type: "back" }), [guarded]);
  const switchModule = useCallback((moduleId: string) => guarded({ type: "trocar", moduleId }), [guarded]);
  const value = useMemo<RouterValue>(
    () => ({
      route: nav.currentRoute(state),
      direction: state.direction,
      go,
      back,
      canGoBack: nav.canGoBack(state),
      activeModule: state.activeModule,
      switchModule,
    }),
    [state, go, back, switchModule],
  );
  return (
    <GuardContext.Provider value={guard}>
      <RouterContext.Provider value={value}>{children}</RouterContext.Provider>
    </GuardContext.Provider>
  );
}

/** Puts `guard` in front of every change of page while the calling component is mounted. */
export function useLeaveGuard(guard: LeaveGuard): void {
  const slot = useContext(GuardContext);
  useEffect(() => {
    if (!slot) return;
    slot.current = guard;
    return () => {
      if (slot.current === guard) slot.current = null;
    };
  }, [slot, guard]);
}

export function useRouter(): RouterValue {
  const value = useContext(RouterContext);
  if (!value) throw new Error("useRouter precisa estar dentro de <RouterProvider>");
  return value;
}
