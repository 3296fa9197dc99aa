import { createContext, useCallback, useContext, useMemo, useReducer, type ReactNode } from "react";
import * as nav from "./routes";
import type { Direction, Route, RouterState } from "./routes";

type Action = { type: "go"; route: Route } | { type: "back" } | { type: "trocar"; modulo: string };

function reducer(state: RouterState, action: Action): RouterState {
  switch (action.type) {
    case "go":
      return nav.go(state, action.route);
    case "back":
      return nav.back(state);
    case "trocar":
      return nav.trocarModulo(state, action.modulo);
  }
}

interface RouterValue {
  route: Route;
  direction: Direction;
  go: (route: Route) => void;
  back: () => void;
  canGoBack: boolean;
  modulo: string;
  trocarModulo: (modulo: string) => void;
}

const RouterContext = createContext<RouterValue | null>(null);

export function RouterProvider({ children, initial }: { children: ReactNode; initial?: RouterState }) {
  const [state, dispatch] = useReducer(reducer, initial ?? nav.initialRouterState);
  const go = useCallback((route: Route) => dispatch({ type: "go", route }), []);
  const back = useCallback(() => dispatch({ type: "back" }), []);
  const trocarModulo = useCallback((modulo: string) => dispatch({ type: "trocar", modulo }), []);
  const value = useMemo<RouterValue>(
    () => ({
      route: nav.currentRoute(state),
      direction: state.direction,
      go,
      back,
      canGoBack: nav.canGoBack(state),
      modulo: state.modulo,
      trocarModulo,
    }),
    [state, go, back, trocarModulo],
  );
  return <RouterContext.Provider value={value}>{children}</RouterContext.Provider>;
}

export function useRouter(): RouterValue {
  const value = useContext(RouterContext);
  if (!value) throw new Error("useRouter precisa estar dentro de <RouterProvider>");
  return value;
}
