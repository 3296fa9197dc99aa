// Keyboard shortcuts of the main shell; "Cmd" is the Command key or the Control key.

export interface ShellKeyActions {
  /** The module id at a rail position (1-based), built-in and plug-in modules counted together. */
  moduleAt: (position: number) => string | undefined;
  switchModule: (activeModule: string) => void;
  toggleSearch: () => void;
  toggleSidebar: () => void;
}

export function installShellKeys(target: Window, actions: ShellKeyActions): () => void {
  const onKey = (e: KeyboardEvent) => {
    // A key the focused field has already taken (Ctrl+B for bold in a note) is not the shell's.
    if (e.defaultPrevented || !(e.metaKey || e.ctrlKey)) return;
    if (/^[1-9]$/.test(e.key) && !e.shiftKey && !e.altKey) {
      const id = actions.moduleAt(Number(e.key));
      if (id) {
        e.preventDefault();
        actions.switchModule(id);
      }
      return;
    }
    const key = e.key.toLowerCase();
    if (key === "k") {
      e.preventDefault();
      actions.toggleSearch();
    } else if (key === "b") {
      e.preventDefault();
      actions.toggleSidebar();
    }
  };
  target.addEventListener("keydown", onKey);
  return () => target.removeEventListener("keydown", onKey);
}
