import { act, fireEvent, render, screen } from "@testing-library/react";
import { callsOf } from "../test/fakeBridge";
import { getTextSize, installTextSizeKeys, loadTextSize } from "./textSize";
import { ThemeProvider, useTheme } from "./theme";

function controllableDarkQuery(initial: boolean) {
  let listener: ((e: MediaQueryListEvent) => void) | null = null;
  const query = {
    matches: initial,
    addEventListener: (_: string, fn: (e: MediaQueryListEvent) => void) => (listener = fn),
    removeEventListener: () => (listener = null),
  };
  const spy = vi.spyOn(window, "matchMedia").mockImplementation(() => query as unknown as MediaQueryList);
  return {
    switchTo(dark: boolean) {
      query.matches = dark;
      act(() => listener?.({ matches: dark } as MediaQueryListEvent));
    },
    restore: () => spy.mockRestore(),
  };
}

function ThemeProbe() {
  const { theme, resolved, setTheme } = useTheme();
  return (
    <button type="button" onClick={() => setTheme("velmora")}>
      {theme}/{resolved}
    </button>
  );
}

describe("theme", () => {
  it("the system theme follows the system's appearance while the app runs", () => {
    localStorage.setItem("zel.theme", "system");
    const system = controllableDarkQuery(false);
    try {
      render(
        <ThemeProvider>
          <ThemeProbe />
        </ThemeProvider>,
      );
      expect(document.documentElement.dataset.theme).toBe("light");
      system.switchTo(true);
      expect(document.documentElement.dataset.theme).toBe("dark");
      fireEvent.click(screen.getByRole("button"));
      expect(screen.getByRole("button")).toHaveTextContent("velmora/velmora");
      expect(document.documentElement.dataset.theme).toBe("velmora");
      expect(localStorage.getItem("zel.theme")).toBe("velmora");
    } finally {
      system.restore();
    }
  });

  it("useTheme outside its provider names the provider", () => {
    const log = vi.spyOn(console, "error").mockImplementation(() => undefined);
    expect(() => render(<ThemeProbe />)).toThrow("useTheme precisa estar dentro de <ThemeProvider>");
    log.mockRestore();
  });
});

describe("text size keys", () => {
  it("step within the six sizes, stop at the ends, and Ctrl+0 resets", () => {
    localStorage.setItem("zel.textSize", "1.4");
    loadTextSize();
    const stop = installTextSizeKeys(window);
    try {
      fireEvent.keyDown(window, { key: "=", ctrlKey: true });
      fireEvent.keyDown(window, { key: "+", metaKey: true });
      expect(getTextSize()).toBe(1.6);
      fireEvent.keyDown(window, { key: "-", ctrlKey: true, altKey: true });
      expect(getTextSize()).toBe(1.6);
      fireEvent.keyDown(window, { key: "0", ctrlKey: true });
      expect(getTextSize()).toBe(1);
      expect(localStorage.getItem("zel.textSize")).toBe("1");
      expect(callsOf("plugin:webview|set_webview_zoom").map((c) => c.args.value)).toEqual([1.6, 1]);
    } finally {
      stop();
    }
  });
});
