import "@testing-library/jest-dom/vitest";
import { cleanup } from "@testing-library/react";
import { setupLanguage } from "../prefs/language";
import { resetServerStatus } from "../shell/connection";
import { resetBridge } from "./fakeBridge";

// jsdom lacks a few browser pieces the interface uses.
if (!window.matchMedia) {
  window.matchMedia = (query: string) =>
    ({
      matches: false,
      media: query,
      onchange: null,
      addEventListener: () => undefined,
      removeEventListener: () => undefined,
      addListener: () => undefined,
      removeListener: () => undefined,
      dispatchEvent: () => false,
    }) as MediaQueryList;
}
if (!("ResizeObserver" in window)) {
  (window as unknown as { ResizeObserver: unknown }).ResizeObserver = class {
    observe() {}
    unobserve() {}
    disconnect() {}
  };
}

setupLanguage();

afterEach(() => {
  cleanup();
  resetBridge();
  localStorage.clear();
  resetServerStatus();
});
