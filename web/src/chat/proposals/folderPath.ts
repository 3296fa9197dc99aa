// The folder a proposed note goes to. The proposal names it as a path of folder names from the
// top down; names match the notebook's folders regardless of case, accents and blanks around them.
import { notebookCreateFolder, notebookTree } from "../../generated/commands";
import { fold, buildTree, type Tree, type TreeFolder } from "../../folderTree/model";

/** The path's folder names: split at "/", "›" and ">", trimmed, empty ones dropped. */
export function partesDoCaminho(pasta: string): string[] {
  return pasta
    .split(/[/›>]/)
    .map((p) => p.trim())
    .filter((p) => p !== "");
}

export function mesmoNome(a: string, b: string): boolean {
  return fold(a).trim() === fold(b).trim();
}

function filhaChamada(pastasDe: Tree["foldersIn"], pai: string | null, nome: string): TreeFolder | undefined {
  return (pastasDe.get(pai) ?? []).find((p) => mesmoNome(p.name, nome));
}

/** Whether every part names a folder inside the previous one (the first at the top). */
export function caminhoExiste(arvore: Tree, partes: readonly string[]): boolean {
  let atual: string | null = null;
  for (const parte of partes) {
    const filha = filhaChamada(arvore.foldersIn, atual, parte);
    if (!filha) return false;
    atual = filha.id;
  }
  return true;
}

/**
 * The id of the path's last folder (null: the top), creating the folders that are missing with
 * the names as the proposal writes them. The tree is read once; folders made before a failure stay.
 */
export async function resolverCaminhoDePastas(partes: readonly string[]): Promise<string | null> {
  if (partes.length === 0) return null;
  const { folders } = await notebookTree();
  const { foldersIn: pastasDe } = buildTree(folders, [], () => 0);
  let atual: string | null = null;
  let criando = false;
  for (const parte of partes) {
    const filha: TreeFolder | undefined = criando ? undefined : filhaChamada(pastasDe, atual, parte);
    if (filha) {
      atual = filha.id;
    } else {
      atual = await notebookCreateFolder({ parentId: atual, name: parte });
      criando = true;
    }
  }
  return atual;
}
