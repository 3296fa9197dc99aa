import * as Tooltip from "@radix-ui/react-tooltip";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import userEvent from "@testing-library/user-event";
import { FileText } from "lucide-react";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { FolderTree, type TreeActions } from "./FolderTree";
import { OPEN_ON_HOVER_MS } from "./treeDrag";
import { ROW_HEIGHT } from "./visibleRows";
import { buildTree, type TreeItem, type TreeFolder } from "./model";

const MIME = "application/x-zel-notebook";
const KEY = "zel.test.open";

const folder = (id: string, parentId: string | null, name = id): TreeFolder => ({ id, parentId, name });
const note = (id: string, folderId: string | null, title = id): TreeItem => ({ id, folderId, title, createdAtMs: 0, updatedAtMs: 0 });

// Clientes > Acme > Contratos; Pessoal at the top; notes in Acme, in Contratos and at the top.
const tree = buildTree(
  [folder("cli", null, "Clientes"), folder("acme", "cli", "Acme"), folder("ctr", "acme", "Contratos"), folder("pes", null, "Pessoal")],
  [note("n-acme", "acme", "Proposta"), note("n-ctr", "ctr", "Minuta"), note("n-top", null, "Ideias")],
  (a, b) => a.title.localeCompare(b.title),
);

function fakeActions(): { [K in keyof TreeActions]-?: ReturnType<typeof vi.fn> } {
  return {
    createFolder: vi.fn(() => Promise.resolve("nova")),
    renameFolder: vi.fn(() => Promise.resolve()),
    moveFolder: vi.fn(() => Promise.resolve()),
    deleteFolder: vi.fn(() => Promise.resolve()),
    renameItem: vi.fn(() => Promise.resolve()),
    moveItem: vi.fn(() => Promise.resolve()),
    deleteItem: vi.fn(() => Promise.resolve()),
  };
}

type Props = Partial<Parameters<typeof FolderTree>[0]>;

/** Draws the tree (inside `container` when given: a scroller of the test's own). */
function draw(props: Props = {}, container?: HTMLElement) {
  const actions = fakeActions();
  const onOpenDeleted = vi.fn();
  const withProps = (more: Props) => (
    <Tooltip.Provider>
      <FolderTree
        ns="notes"
        tree={tree}
        openItem={null}
        onOpen={() => undefined}
        onNewItem={() => undefined}
        onOpenDeleted={onOpenDeleted}
        actions={actions as unknown as TreeActions}
        itemIcon={FileText}
        openFoldersKey={KEY}
        mime={MIME}
        label="Minhas notas"
        {...more}
      />
    </Tooltip.Provider>
  );
  const utils = render(withProps(props), container ? { container } : undefined);
  return { actions, onOpenDeleted, redraw: (more: Props) => utils.rerender(withProps(more)), ...utils };
}

const folderRow = (id: string) => document.querySelector<HTMLElement>(`[data-testid=pasta][data-id="${id}"]`)!;
const itemRow = (id: string) => document.querySelector<HTMLElement>(`[data-testid=item][data-id="${id}"]`)!;
const visibleIds = () => [...document.querySelectorAll("[data-testid=pasta],[data-testid=item]")].map((e) => e.getAttribute("data-id"));

async function settle() {
  await act(async () => {
    for (let i = 0; i < 5; i++) await Promise.resolve();
  });
}

/** A drag carrying `types`, with the data this tree stores. */
function transfer(types: string[] = [MIME]) {
  const data = new Map<string, string>();
  return {
    types,
    setData: (t: string, v: string) => data.set(t, v),
    getData: (t: string) => data.get(t) ?? "",
    effectAllowed: "",
    dropEffect: "",
  };
}

beforeEach(() => localStorage.clear());
afterEach(() => vi.useRealTimers());

describe("ArvoreDePastas", () => {
  it("draws only open levels, opens the open item's path even over an unreadable stored set, and stores toggles", () => {
    localStorage.setItem(KEY, "{not json");
    draw({ openItem: "n-ctr" });
    expect(visibleIds()).toEqual(["cli", "acme", "ctr", "n-ctr", "n-acme", "pes", "n-top"]);
    expect(folderRow("acme").style.paddingLeft).toBe("14px");
    expect(within(folderRow("cli")).getByTestId("contagem")).toHaveTextContent("2");
    fireEvent.click(within(folderRow("pes")).getByRole("button", { name: "Pessoal" }));
    expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual(expect.arrayContaining(["cli", "acme", "ctr", "pes"]));
    fireEvent.click(within(folderRow("cli")).getByRole("button", { name: "Collapse" }));
    expect(visibleIds()).toEqual(["cli", "pes", "n-top"]);
  });

  it("draws one row for a closed folder of 10,000 notes", () => {
    const large = buildTree(
      [folder("g", null, "Grande")],
      Array.from({ length: 10_000 }, (_, i) => note(`n${i}`, "g")),
      () => 0,
    );
    draw({ tree: large });
    expect(visibleIds()).toEqual(["g"]);
    expect(within(folderRow("g")).getByTestId("contagem")).toHaveTextContent("10000");
  });

  it("shows the dashed empty box for an empty tree", () => {
    draw({ tree: buildTree([], [], () => 0) });
    expect(screen.getByTestId("arvore-vazia")).toHaveTextContent("No notes yet.");
  });

  describe("names", () => {
    it.each([
      ["a folder renamed to blanks sends nothing", "cli", "pasta", "   ", null],
      ["a folder takes the trimmed name", "cli", "pasta", "  Clientes 2  ", "Clientes 2"],
      ["an item renamed to blanks sends an empty title", "n-top", "item", "   ", ""],
    ] as const)("%s", (_title, id, kind, typed, sent) => {
      const { actions } = draw();
      const row = kind === "pasta" ? folderRow(id) : itemRow(id);
      fireEvent.doubleClick(row.querySelector("button.flex-1")!);
      const input = screen.getByTestId("campo-de-nome");
      fireEvent.change(input, { target: { value: typed } });
      fireEvent.keyDown(input, { key: "Enter" });
      fireEvent.blur(input); // reports once
      const call = kind === "pasta" ? actions.renameFolder : actions.renameItem;
      if (sent === null) expect(call).not.toHaveBeenCalled();
      else expect(call.mock.calls).toEqual([[id, sent]]);
    });

    it("Escape sends nothing even though the input then loses the focus", () => {
      const { actions } = draw({ newFolderRequest: 0 });
      fireEvent.doubleClick(folderRow("cli").querySelector("button.flex-1")!);
      const input = screen.getByTestId("campo-de-nome");
      fireEvent.change(input, { target: { value: "Outro nome" } });
      fireEvent.keyDown(input, { key: "Escape" });
      fireEvent.blur(input);
      expect(actions.renameFolder).not.toHaveBeenCalled();
      expect(screen.queryByTestId("campo-de-nome")).toBeNull();
    });

    it("a raised request opens a name input at the top; its folder is created there", async () => {
      const { actions, redraw } = draw({ newFolderRequest: 0 });
      expect(screen.queryByTestId("campo-de-nome")).toBeNull();
      redraw({ newFolderRequest: 1 });
      const input = screen.getByTestId("campo-de-nome");
      expect(input).toHaveFocus();
      fireEvent.change(input, { target: { value: " Projetos " } });
      fireEvent.blur(input);
      expect(actions.createFolder.mock.calls).toEqual([[null, "Projetos"]]);
    });
  });

  it("confirms a folder's deletion with the count below it and leaves the deleted open note", async () => {
    const user = userEvent.setup();
    const { actions, onOpenDeleted } = draw({ openItem: "n-ctr" });
    await user.click(within(folderRow("acme")).getByTestId("mais-da-pasta"));
    await user.click(await screen.findByRole("menuitem", { name: "Delete" }));
    const dialog = await screen.findByRole("dialog");
    expect(dialog).toHaveTextContent("Delete the folder “Acme”?");
    expect(dialog).toHaveTextContent("The 2 notes inside go with it");
    await user.click(within(dialog).getByRole("button", { name: "Delete" }));
    await settle();
    expect(actions.deleteFolder.mock.calls).toEqual([["acme"]]);
    expect(onOpenDeleted).toHaveBeenCalledTimes(1);
  });

  it("keeps the open item open when the deleted folder's contents stay", async () => {
    const user = userEvent.setup();
    const { onOpenDeleted } = draw({ openItem: "n-ctr", keepsItemsOnFolderDelete: true });
    await user.click(within(folderRow("ctr")).getByTestId("mais-da-pasta"));
    await user.click(await screen.findByRole("menuitem", { name: "Delete" }));
    expect(await screen.findByRole("dialog")).toHaveTextContent("The note inside goes with it");
    await user.click(within(screen.getByRole("dialog")).getByRole("button", { name: "Delete" }));
    await settle();
    expect(onOpenDeleted).not.toHaveBeenCalled();
  });

  describe("drag and drop", () => {
    it("moves a note dropped on another note's row into that note's folder, and opens the folder", async () => {
      const { actions } = draw({ openItem: "n-acme" });
      const dt = transfer();
      fireEvent.dragStart(itemRow("n-top"), { dataTransfer: dt });
      expect(JSON.parse(dt.getData(MIME))).toEqual({ kind: "item", id: "n-top" });
      expect(screen.getByTestId("dica-de-soltar")).toBeInTheDocument();
      fireEvent.dragOver(itemRow("n-acme"), { dataTransfer: dt });
      fireEvent.drop(itemRow("n-acme"), { dataTransfer: dt });
      await settle();
      expect(actions.moveItem.mock.calls).toEqual([["n-top", "acme"]]);
      expect(screen.queryByTestId("dica-de-soltar")).toBeNull();
    });

    it("refuses a folder onto its own sub-tree, and drags it did not start or of another type", () => {
      const { actions } = draw({ openItem: "n-ctr" });
      const dt = transfer();
      fireEvent.dragStart(folderRow("cli"), { dataTransfer: dt });
      fireEvent.dragOver(folderRow("ctr"), { dataTransfer: dt });
      expect(folderRow("ctr")).not.toHaveAttribute("data-drop-target");
      fireEvent.drop(folderRow("ctr"), { dataTransfer: dt });
      fireEvent.dragEnd(folderRow("cli"));
      // The right type, but started elsewhere (another window or column).
      const foreign = transfer();
      foreign.setData(MIME, JSON.stringify({ kind: "folder", id: "pes" }));
      fireEvent.dragOver(folderRow("cli"), { dataTransfer: foreign });
      fireEvent.drop(folderRow("cli"), { dataTransfer: foreign });
      // Files from outside.
      fireEvent.dragStart(folderRow("pes"), { dataTransfer: transfer() });
      const files = transfer(["Files"]);
      fireEvent.dragOver(folderRow("cli"), { dataTransfer: files });
      fireEvent.drop(folderRow("cli"), { dataTransfer: files });
      expect(folderRow("cli")).not.toHaveAttribute("data-drop-target");
      expect(actions.moveFolder).not.toHaveBeenCalled();
    });

    it("opens a closed folder after a 700 ms hover, and takes a folder to the top", async () => {
      vi.useFakeTimers();
      const { actions } = draw();
      const dt = transfer();
      fireEvent.dragStart(itemRow("n-top"), { dataTransfer: dt });
      fireEvent.dragOver(folderRow("pes"), { dataTransfer: dt });
      fireEvent.dragOver(folderRow("cli"), { dataTransfer: dt }); // moving on cancels Pessoal's
      expect(folderRow("cli")).toHaveAttribute("data-drop-target", "sim");
      act(() => vi.advanceTimersByTime(OPEN_ON_HOVER_MS - 1));
      expect(folderRow("acme")).toBeNull();
      act(() => vi.advanceTimersByTime(1));
      expect(folderRow("acme")).not.toBeNull();
      expect(JSON.parse(localStorage.getItem(KEY)!)).toEqual(["cli"]);
      fireEvent.dragEnd(itemRow("n-top"));

      const dt2 = transfer();
      fireEvent.dragStart(folderRow("acme"), { dataTransfer: dt2 });
      fireEvent.dragOver(screen.getByTestId("topo-da-arvore"), { dataTransfer: dt2 });
      expect(screen.getByTestId("topo-da-arvore")).toHaveAttribute("data-drop-target", "sim");
      fireEvent.drop(screen.getByTestId("topo-da-arvore"), { dataTransfer: dt2 });
      expect(actions.moveFolder.mock.calls).toEqual([["acme", null]]);
    });
  });
  describe("many open rows", () => {
    // 500 folders of 10 items each, all open: 5,500 rows.
    const folders = Array.from({ length: 500 }, (_, i) => folder(`p${String(i).padStart(3, "0")}`, null));
    const items = folders.flatMap((p) => Array.from({ length: 10 }, (_, j) => note(`${p.id}-${j}`, p.id)));
    const huge = buildTree(folders, items, (a, b) => a.id.localeCompare(b.id));
    const rowsInDom = () => document.querySelectorAll("[role=treeitem]").length;
    beforeEach(() => localStorage.setItem(KEY, JSON.stringify(folders.map((p) => p.id))));

    it("draws a bounded window, and arrow keys, Home and End bring rows beyond it in with the focus", () => {
      const open = vi.fn();
      draw({ tree: huge, onOpen: open });
      expect(rowsInDom()).toBeLessThan(60);
      expect(screen.getByTestId("topo-da-arvore").querySelector<HTMLElement>("[style*=height]")!.style.height).toBe(`${5500 * ROW_HEIGHT}px`);
      // One tab stop: the first row.
      expect([...document.querySelectorAll("[role=treeitem][tabindex='0']")].map((e) => e.getAttribute("data-id"))).toEqual(["p000"]);

      act(() => folderRow("p000").focus());
      fireEvent.keyDown(document.activeElement!, { key: "End" });
      const last = itemRow("p499-9");
      expect(last).toHaveFocus();
      expect(last).toHaveAttribute("aria-level", "2");
      expect(last).toHaveAttribute("aria-posinset", "10");
      expect(last).toHaveAttribute("aria-setsize", "10");
      expect(last.style.top).toBe(`${5499 * ROW_HEIGHT}px`);
      expect(rowsInDom()).toBeLessThan(60);

      fireEvent.keyDown(last, { key: "ArrowUp" });
      expect(itemRow("p499-8")).toHaveFocus();
      fireEvent.keyDown(document.activeElement!, { key: "Enter" });
      expect(open).toHaveBeenCalledWith("p499-8");
      fireEvent.keyDown(document.activeElement!, { key: "ArrowLeft" }); // to its folder
      const p499 = folderRow("p499");
      expect(p499).toHaveFocus();
      expect(p499).toHaveAttribute("aria-posinset", "500");
      expect(p499).toHaveAttribute("aria-setsize", "500");
      fireEvent.keyDown(p499, { key: "ArrowLeft" }); // closes it
      expect(p499).toHaveAttribute("aria-expanded", "false");
      expect(itemRow("p499-8")).toBeNull();
      fireEvent.keyDown(p499, { key: "ArrowRight" }); // opens it
      fireEvent.keyDown(p499, { key: "ArrowRight" }); // into it
      expect(itemRow("p499-0")).toHaveFocus();
      fireEvent.keyDown(document.activeElement!, { key: "Home" });
      expect(folderRow("p000")).toHaveFocus();
      expect(itemRow("p499-0")).toBeNull();
    });

    it("follows the column's scroller", () => {
      const scroller = document.createElement("div");
      scroller.style.overflowY = "auto";
      document.body.append(scroller);
      Object.defineProperty(scroller, "clientHeight", { value: 10 * ROW_HEIGHT });
      const { unmount } = draw({ tree: huge }, scroller);
      const box = screen.getByTestId("topo-da-arvore").firstElementChild as HTMLElement;
      // Scrolled 1,000 rows down: the rows' box starts that far above the scroller's top.
      vi.spyOn(box, "getBoundingClientRect").mockReturnValue({ top: -1000 * ROW_HEIGHT } as DOMRect);
      fireEvent.scroll(scroller);
      const indices = [...document.querySelectorAll("[role=treeitem]")].map((e) => Number(e.getAttribute("data-index")));
      // The tab stop (row 0) stays drawn; the rest is the view with a few rows around it.
      expect(indices[0]).toBe(0);
      expect(Math.min(...indices.slice(1))).toBeGreaterThanOrEqual(990);
      expect(Math.max(...indices)).toBeLessThan(1020);
      expect(indices).toContain(1009);
      unmount();
      scroller.remove();
    });
  });
});
