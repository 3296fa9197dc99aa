// The folder a proposed note goes to. The proposal names it as a path of folder names from the
// top down; names match the notebook's folders regardless of case, accents and blanks around them.
import { notebookCreateFolder, notebookTree } from "../../generated/commands";
import { fold, buildTree, type Tree, type TreeFolder } from "../../folderTree/model";

/** The path's folder names: split at "/", "›" and ">", trimmed, empty ones dropped. */
export function pathParts(folder: string): string[] {
  return folder
    .split(/[/›>]/)
    .map((p) => p.trim())
    .filter((p) => p !== "");
}

export function sameName(a: string, b: string): boolean {
  return fold(a).trim() === fold(b).trim();
}

function childNamed(foldersIn: Tree["foldersIn"], parent: string | null, name: string): TreeFolder | undefined {
  return (foldersIn.get(parent) ?? []).find((p) => sameName(p.name, name));
}

/** Whether every part names a folder inside the previous one (the first at the top). */
export function pathExists(tree: Tree, parts: readonly string[]): boolean {
  let current: string | null = null;
  for (const part of parts) {
    const child = childNamed(tree.foldersIn, current, part);
    if (!child) return false;
    current = child.id;
  }
  return true;
}

/**
 * The id of the path's last folder (null: the top), creating the folders that are missing with
 * the names as the proposal writes them. The tree is read once; folders made before a failure stay.
 */
export async function resolveFolderPath(parts: readonly string[]): Promise<string | null> {
  if (parts.length === 0) return null;
  const { folders } = await notebookTree();
  const { foldersIn } = buildTree(folders, [], () => 0);
  let current: string | null = null;
  let creating = false;
  for (const part of parts) {
    const child: TreeFolder | undefined = creating ? undefined : childNamed(foldersIn, current, part);
    if (child) {
      current = child.id;
    } else {
      current = await notebookCreateFolder({ parentId: current, name: part });
      creating = true;
    }
  }
  return current;
}
