import { useSyncExternalStore } from "react";
import { getTextSize, subscribeTextSize, type TextSize } from "./textSize";

export function useTextSize(): TextSize {
  return useSyncExternalStore(subscribeTextSize, getTextSize, getTextSize);
}
