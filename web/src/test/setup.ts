// Tests that render pages: the common start (setupCommon.ts), the browser pieces jsdom lacks,
// every lazily loaded component's code loaded before the first render, and the rendered tree
// removed after each test.
import "@testing-library/jest-dom/vitest";
import { cleanup, configure } from "@testing-library/react";
import { loadLazyComponents } from "../lib/lazyComponent";
import { hangLimit } from "./hangLimit";
import "./setupCommon";

// A wait for something on the page ends when it shows; the bound only stops a test whose
// condition never comes (src/test/hangLimit.ts).
configure({ asyncUtilTimeout: hangLimit(10_000) });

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

// Text ranges have no layout in jsdom; the editor measures them.
if (typeof Range !== "undefined" && !Range.prototype.getClientRects) {
  const none = () => ({ length: 0, item: () => null, [Symbol.iterator]: [][Symbol.iterator] }) as unknown as DOMRectList;
  Range.prototype.getClientRects = none;
  Range.prototype.getBoundingClientRect = () => new DOMRect(0, 0, 0, 0);
}

// The test file and what it imports are loaded by now: so are the lazy components they declare.
beforeAll(() => loadLazyComponents());

afterEach(() => {
  cleanup();
});
