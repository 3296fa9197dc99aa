import { readRailCount, readSidebarOpen, readSidebarWidth } from "../shell/layoutPrefs";
import { readLanguage } from "./language";
import { neighbourSize, readTextSize } from "./textSize";
import { readTheme, resolveTheme } from "./theme";

beforeEach(() => localStorage.clear());

function stored(key: string, value: string | null) {
  if (value !== null) localStorage.setItem(key, value);
}

describe("stored preferences", () => {
  it.each([
    [null, 1],
    ["1.2", 1],
    ["1.25", 1.25],
    ["0.9", 0.9],
    ["1.6", 1.6],
    ["", 1],
    ["grande", 1],
  ])("zel.textSize %j reads as %d", (raw, factor) => {
    stored("zel.textSize", raw);
    expect(readTextSize()).toBe(factor);
  });

  it.each([
    [null, 240],
    ["9999", 480],
    ["abc", 240],
    ["0", 240],
    ["-5", 240],
    ["Infinity", 240],
    ["120", 200],
    ["300.6", 301],
  ])("zel.sidebar.width %j reads as %d", (raw, width) => {
    stored("zel.sidebar.width", raw);
    expect(readSidebarWidth()).toBe(width);
  });

  it.each([
    [null, 4],
    ["7", 7],
    ["0", 4],
    ["21", 4],
    ["2.5", 4],
  ])("zel:barra:modulos %j reads as %d", (raw, count) => {
    stored("zel:barra:modulos", raw);
    expect(readRailCount()).toBe(count);
  });

  it.each([
    [null, "en-GB", "en"],
    [null, "es-ES", "pt"],
    [null, "EN-us", "en"],
    [null, "pt-BR", "pt"],
    ["pt", "en-US", "pt"],
    ["en", "pt-BR", "en"],
    ["fr", "en-US", "en"],
  ])("zel.lang %j with browser %s reads as %s", (raw, browser, lang) => {
    stored("zel.lang", raw);
    expect(readLanguage(browser)).toBe(lang);
  });

  it("only the four theme names are accepted; system follows the system's preference", () => {
    stored("zel.theme", "velmora");
    expect(readTheme()).toBe("velmora");
    localStorage.setItem("zel.theme", "sepia");
    expect(readTheme()).toBe("system");
    expect(resolveTheme("system", true)).toBe("dark");
    expect(resolveTheme("system", false)).toBe("light");
  });

  it("the sidebar is open unless stored as closed", () => {
    expect(readSidebarOpen()).toBe(true);
    localStorage.setItem("zel.sidebar", "fechada");
    expect(readSidebarOpen()).toBe(true);
    localStorage.setItem("zel.sidebar", "closed");
    expect(readSidebarOpen()).toBe(false);
  });

  it("unavailable storage gives the defaults", () => {
    const spy = vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new DOMException("denied", "SecurityError");
    });
    try {
      expect(readTextSize()).toBe(1);
      expect(readSidebarWidth()).toBe(240);
      expect(readTheme()).toBe("system");
    } finally {
      spy.mockRestore();
    }
  });

  it("text size steps stop at either end", () => {
    expect(neighbourSize(1.6, 1)).toBeNull();
    expect(neighbourSize(0.9, -1)).toBeNull();
    expect(neighbourSize(1, 1)).toBe(1.1);
    expect(neighbourSize(1.1, -1)).toBe(1);
  });
});
