// The dialog where the person chooses which notebook notes a plug-in may read: newest changed
// first, each with its folder path, a search that ignores accents and case, and a cap on how
// many can be checked.
import { Check } from "lucide-react";
import { useEffect, useMemo, useState } from "react";
import { useTranslation } from "react-i18next";
import { notebookTree, type NoteItem, type NotesTree } from "../generated/commands";
import { fold } from "../folderTree/model";
import { Modal } from "../ui/Modal";
import { VirtualList } from "../ui/VirtualList";

/** Folders shown in a note's path, from the root. */
const PASTAS_NO_CAMINHO = 9;

export interface NotaEscolhivel {
  id: string;
  titulo: string;
  caminho: string;
  /** Title and path folded, for the search. */
  busca: string;
}

/** The notes of the tree, newest changed first, each with its folder path. */
export function notasEscolhiveis(arvore: NotesTree, semTitulo: string): NotaEscolhivel[] {
  const pastas = new Map(arvore.folders.map((p) => [p.id, p]));
  const caminho = (pasta: string | null): string => {
    const nomes: string[] = [];
    const vistas = new Set<string>();
    for (let id = pasta; id !== null && !vistas.has(id); ) {
      vistas.add(id);
      const p = pastas.get(id);
      if (!p) break;
      nomes.unshift(p.name);
      id = p.parentId;
    }
    return nomes.slice(0, PASTAS_NO_CAMINHO).join(" / ");
  };
  return [...arvore.notes]
    .sort((a: NoteItem, b: NoteItem) => b.updatedAtMs - a.updatedAtMs)
    .map((n) => {
      const titulo = n.title || semTitulo;
      const rota = caminho(n.folderId);
      return { id: n.id, titulo, caminho: rota, busca: fold(`${titulo} ${rota}`) };
    });
}

export function filtrarNotas(notas: NotaEscolhivel[], consulta: string): NotaEscolhivel[] {
  const q = fold(consulta.trim());
  return q === "" ? notas : notas.filter((n) => n.busca.includes(q));
}

const ALTURA_DA_LINHA = 52;

export function SeletorDeNotas({
  plugin,
  marcadas,
  teto,
  onFim,
}: {
  plugin: string;
  marcadas: string[];
  teto: number;
  /** The checked ids, or null when the person cancels. */
  onFim: (ids: string[] | null) => void;
}) {
  const { t } = useTranslation();
  const [arvore, setArvore] = useState<NotesTree | null>(null);
  const [consulta, setConsulta] = useState("");
  const [escolha, setEscolha] = useState<string[]>(() => [...new Set(marcadas)].slice(0, teto));

  useEffect(() => {
    let vivo = true;
    notebookTree().then(
      (dados) => {
        if (vivo) setArvore(dados);
      },
      () => {
        if (vivo) setArvore({ folders: [], notes: [] });
      },
    );
    return () => {
      vivo = false;
    };
  }, []);

  const semTitulo = t("plugins.notas.semTitulo");
  const todas = useMemo(() => (arvore ? notasEscolhiveis(arvore, semTitulo) : null), [arvore, semTitulo]);
  const visiveis = useMemo(() => (todas ? filtrarNotas(todas, consulta) : []), [todas, consulta]);
  // Only notes that exist count against the cap.
  const existentes = useMemo(() => (todas ? escolha.filter((id) => todas.some((n) => n.id === id)) : escolha), [todas, escolha]);
  const cheio = existentes.length >= teto;

  const alternar = (id: string) =>
    setEscolha((atual) => {
      if (atual.includes(id)) return atual.filter((x) => x !== id);
      return existentes.length >= teto ? atual : [...atual, id];
    });

  return (
    <Modal
      open
      onOpenChange={(aberto) => {
        if (!aberto) onFim(null);
      }}
      title={t("plugins.notas.titulo", { plugin })}
      description={t("plugins.notas.descricao", { plugin })}
      closeLabel={t("plugins.notas.fechar")}
      width="36rem"
      testId="seletor-de-notas"
    >
      <input
        type="search"
        className="mt-4 w-full rounded-md border border-input bg-background px-3 py-2 text-sm"
        placeholder={t("plugins.notas.buscar")}
        aria-label={t("plugins.notas.buscar")}
        value={consulta}
        onChange={(e) => setConsulta(e.target.value)}
        autoFocus
      />
      <div className="mt-3 h-80 min-h-0 rounded-md border border-border">
        {todas === null ? (
          <p className="p-4 text-sm text-muted-foreground">{t("plugins.notas.carregando")}</p>
        ) : visiveis.length === 0 ? (
          <p className="p-4 text-sm text-muted-foreground">
            {todas.length === 0 ? t("plugins.notas.vazio") : t("plugins.notas.nenhuma")}
          </p>
        ) : (
          <VirtualList
            className="h-full overflow-auto"
            role="list"
            count={visiveis.length}
            rowHeight={ALTURA_DA_LINHA}
            renderRow={(i) => {
              const n = visiveis[i];
              const marcada = escolha.includes(n.id);
              return (
                <label
                  key={n.id}
                  role="listitem"
                  className="flex h-[52px] cursor-pointer items-center gap-3 border-b border-border px-3 last:border-b-0 hover:bg-muted/60"
                >
                  <input
                    type="checkbox"
                    className="h-4 w-4 accent-primary"
                    checked={marcada}
                    disabled={!marcada && cheio}
                    onChange={() => alternar(n.id)}
                    aria-describedby={`caminho-${n.id}`}
                  />
                  <span className="min-w-0 flex-1">
                    <span className="block truncate text-sm">{n.titulo}</span>
                    <span id={`caminho-${n.id}`} className="block truncate text-xs text-muted-foreground">
                      {n.caminho}
                    </span>
                  </span>
                </label>
              );
            }}
          />
        )}
      </div>
      <div className="mt-4 flex items-center gap-3">
        <span className="flex-1 text-sm text-muted-foreground" aria-live="polite" data-testid="contador-de-notas">
          {t("plugins.notas.contador", { marcadas: existentes.length, teto })}
        </span>
        <button
          type="button"
          className="rounded-md border border-border px-3 py-2 text-sm hover:bg-muted"
          onClick={() => onFim(null)}
        >
          {t("plugins.notas.cancelar")}
        </button>
        <button
          type="button"
          className="inline-flex items-center gap-1.5 rounded-md bg-primary px-3 py-2 text-sm text-primary-foreground hover:bg-primary/90"
          onClick={() => onFim(existentes)}
        >
          <Check className="h-4 w-4" aria-hidden />
          {t("plugins.notas.mostrar")}
        </button>
      </div>
    </Modal>
  );
}
