// The main window's navigation unit and the rules that place each route in a module's stack.

export type NavId = "meetings" | "notes" | "chat" | "boards";
export type MeetingNoteKind = "privada" | "compartilhada";

export type Route =
  | { kind: "nav"; navId: string; scope?: string }
  | { kind: "meeting"; meetingId: string; autostart?: boolean }
  | { kind: "meetingTypes" }
  | { kind: "meetingType"; typeId?: string }
  | { kind: "note"; noteId: string; isNew?: boolean }
  | { kind: "chat"; chatId: string }
  | { kind: "board"; boardId: string; isNew?: boolean; cardId?: string }
  | { kind: "meetingNote"; meetingId: string; noteKind: MeetingNoteKind }
  | { kind: "meetingBoard"; meetingId: string; noteKind: MeetingNoteKind; board: string; id: string }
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
      return `meetingNote:${route.noteKind}:${route.meetingId}`;
    case "meetingBoard":
      return `meetingBoard:${route.noteKind}:${route.meetingId}:${route.id}`;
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
  activeModule: string;
  stacks: Record<string, Route[]>;
  direction: Direction;
}

export const initialRouterState: RouterState = {
  activeModule: "meetings",
  stacks: { meetings: [{ kind: "nav", navId: "meetings" }] },
  direction: "lateral",
};

export function currentRoute(state: RouterState): Route {
  const stack = state.stacks[state.activeModule];
  return stack && stack.length > 0 ? stack[stack.length - 1] : moduleRoot(state.activeModule);
}

export function canGoBack(state: RouterState): boolean {
  return (state.stacks[state.activeModule]?.length ?? 0) > 1;
}

export function go(state: RouterState, route: Route): RouterState {
  const moduleId = routeModule(route);
  const placement = routePlacement(route);
  let stack: Route[];
  if (placement === "lateral") {
    stack = [route];
  } else {
    const existing = state.stacks[moduleId] ?? [];
    stack =
      moduleId === state.activeModule && existing.length > 0 ? [...existing, route] : [moduleRoot(moduleId), route];
  }
  return { activeModule: moduleId, stacks: { ...state.stacks, [moduleId]: stack }, direction: placement };
}

export function back(state: RouterState): RouterState {
  const stack = state.stacks[state.activeModule] ?? [];
  if (stack.length <= 1) return { ...state, direction: "back" };
  return { ...state, stacks: { ...state.stacks, [state.activeModule]: stack.slice(0, -1) }, direction: "back" };
}

export function switchModule(state: RouterState, moduleId: string): RouterState {
  if (moduleId === state.activeModule) {
    const stack = state.stacks[moduleId] ?? [];
    if (stack.length <= 1) return { ...state, direction: "lateral" };
    return { ...state, stacks: { ...state.stacks, [moduleId]: stack.slice(0, 1) }, direction: "lateral" };
  }
  const stack = state.stacks[moduleId];
  return {
    activeModule: moduleId,
    stacks: stack && stack.length > 0 ? state.stacks : { ...state.stacks, [moduleId]: [moduleRoot(moduleId)] },
    direction: "lateral",
  };
}
