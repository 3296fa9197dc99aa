// The main window's navigation unit and the rules that place each route in a module's stack.

export type NavId = "meetings" | "notes" | "chat" | "boards";
export type Qual = "privada" | "compartilhada";

export type Route =
  | { kind: "nav"; navId: string; scope?: string }
  | { kind: "meeting"; meetingId: string; autostart?: boolean }
  | { kind: "meetingTypes" }
  | { kind: "meetingType"; typeId?: string }
  | { kind: "note"; noteId: string; nova?: boolean }
  | { kind: "chat"; chatId: string }
  | { kind: "board"; boardId: string; nova?: boolean; cardId?: string }
  | { kind: "meetingNote"; meetingId: string; qual: Qual }
  | { kind: "meetingBoard"; meetingId: string; qual: Qual; board: string; id: string }
  | { kind: "plugin"; pluginId: string };

export type Direction = "lateral" | "forward" | "back";
export type Placement = "lateral" | "forward";

const BUILT_IN_HOMES: readonly string[] = ["meetings", "notes", "chat", "boards"];

export function routeKey(route: Route): string {
  switch (route.kind) {
    case "nav":
      return `nav:${route.navId}`;
    case "meeting":
      return `meeting:${route.meetingId}`;
    case "meetingTypes":
      return "meetingTypes";
    case "meetingType":
      return `meetingType:${route.typeId ?? "novo"}`;
    case "note":
      return `note:${route.noteId}`;
    case "chat":
      return `chat:${route.chatId}`;
    case "board":
      return `board:${route.boardId}`;
    case "meetingNote":
      return `meetingNote:${route.qual}:${route.meetingId}`;
    case "meetingBoard":
      return `meetingBoard:${route.qual}:${route.meetingId}:${route.id}`;
    case "plugin":
      return `plugin:${route.pluginId}`;
  }
}

export function routeModule(route: Route): string {
  switch (route.kind) {
    case "nav":
      return BUILT_IN_HOMES.includes(route.navId) ? route.navId : "meetings";
    case "meeting":
    case "meetingTypes":
    case "meetingType":
      return "meetings";
    case "note":
    case "meetingNote":
      return "notes";
    case "chat":
      return "chat";
    case "board":
    case "meetingBoard":
      return "boards";
    case "plugin":
      return `plugin:${route.pluginId}`;
  }
}

export function routePlacement(route: Route): Placement {
  return route.kind === "meeting" || route.kind === "meetingTypes" || route.kind === "meetingType"
    ? "forward"
    : "lateral";
}

export function isPluginModule(moduleId: string): boolean {
  return moduleId.startsWith("plugin:");
}

export function moduleRoot(moduleId: string): Route {
  if (isPluginModule(moduleId)) return { kind: "plugin", pluginId: moduleId.slice("plugin:".length) };
  return { kind: "nav", navId: moduleId };
}

export interface RouterState {
  modulo: string;
  pilhas: Record<string, Route[]>;
  direction: Direction;
}

export const initialRouterState: RouterState = {
  modulo: "meetings",
  pilhas: { meetings: [{ kind: "nav", navId: "meetings" }] },
  direction: "lateral",
};

export function currentRoute(state: RouterState): Route {
  const stack = state.pilhas[state.modulo];
  return stack && stack.length > 0 ? stack[stack.length - 1] : moduleRoot(state.modulo);
}

export function canGoBack(state: RouterState): boolean {
  return (state.pilhas[state.modulo]?.length ?? 0) > 1;
}

export function go(state: RouterState, route: Route): RouterState {
  const modulo = routeModule(route);
  const placement = routePlacement(route);
  let stack: Route[];
  if (placement === "lateral") {
    stack = [route];
  } else {
    const existing = state.pilhas[modulo] ?? [];
    stack =
      modulo === state.modulo && existing.length > 0 ? [...existing, route] : [moduleRoot(modulo), route];
  }
  return { modulo, pilhas: { ...state.pilhas, [modulo]: stack }, direction: placement };
}

export function back(state: RouterState): RouterState {
  const stack = state.pilhas[state.modulo] ?? [];
  if (stack.length <= 1) return { ...state, direction: "back" };
  return { ...state, pilhas: { ...state.pilhas, [state.modulo]: stack.slice(0, -1) }, direction: "back" };
}

export function trocarModulo(state: RouterState, modulo: string): RouterState {
  if (modulo === state.modulo) {
    const stack = state.pilhas[modulo] ?? [];
    if (stack.length <= 1) return { ...state, direction: "lateral" };
    return { ...state, pilhas: { ...state.pilhas, [modulo]: stack.slice(0, 1) }, direction: "lateral" };
  }
  const stack = state.pilhas[modulo];
  return {
    modulo,
    pilhas: stack && stack.length > 0 ? state.pilhas : { ...state.pilhas, [modulo]: [moduleRoot(modulo)] },
    direction: "lateral",
  };
}
