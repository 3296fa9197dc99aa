// The page of one notebook note: a breadcrumb that follows the live tree, the title field and the
// note editor, saved by the page's saver (500 ms after the last edit, and at once on leaving the
// title, on Enter, before the window unloads and when the page closes).
import { localKanbans } from "../boards/kanban/localKanbans";
import { ChevronRight, FileQuestion } from "lucide-react";
import { useEffect, useMemo, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { notebookGet, type NotebookNote } from "../generated/commands";
import { folderPath, folderOfItem } from "../folderTree/model";
import { noteComponents } from "../boards/noteComponents";
import { EditorDeNota } from "../noteEditor/EditorDeNota";
import { pressAroundEditor } from "../noteEditor/pageClick";
import { useRouter } from "../shell/router";
import { SalvadorDeNota, type Envios } from "./salvador";
import { useArvoreDeNotas } from "./useArvoreDeNotas";

export function VistaSumida({ texto }: { texto: string }) {
  const { t } = useTranslation();
  const { go } = useRouter();
  return (
    <div className="flex flex-col items-center gap-3 px-6 py-16 text-center" data-testid="nota-sumida">
      <FileQuestion className="h-8 w-8 text-muted-foreground" aria-hidden />
      <p className="text-sm text-muted-foreground">{texto}</p>
      <button
        type="button"
        onClick={() => go({ kind: "nav", navId: "notes" })}
        className="rounded-md border border-border px-3 py-1.5 text-sm hover:bg-accent"
      >
        {t("notes.backToNotes")}
      </button>
    </div>
  );
}

export function Migalhas({ pastas, children }: { pastas: readonly string[]; children?: React.ReactNode }) {
  const { t } = useTranslation();
  return (
    <nav aria-label={t("nav.notes")} data-testid="migalhas" className="flex min-w-0 items-center gap-1 text-xs text-muted-foreground">
      <span className="shrink-0">{t("nav.notes")}</span>
      {pastas.map((nome, i) => (
        <span key={i} className="flex min-w-0 items-center gap-1">
          <ChevronRight className="h-3 w-3 shrink-0" aria-hidden />
          <span className="truncate" data-testid="migalha">
            {nome}
          </span>
        </span>
      ))}
      {children}
    </nav>
  );
}

export function PaginaDaNota({ noteId, nova = false, envios }: { noteId: string; nova?: boolean; envios?: Envios }) {
  const { t } = useTranslation();
  const { arvore } = useArvoreDeNotas();
  const [nota, setNota] = useState<NotebookNote | null>(null);
  const [sumiu, setSumiu] = useState(false);
  const [titulo, setTitulo] = useState("");
  const campoTitulo = useRef<HTMLInputElement>(null);
  const area = useRef<HTMLDivElement>(null);
  const salvador = useMemo(() => new SalvadorDeNota(noteId, envios), [noteId, envios]);

  useEffect(() => {
    let vivo = true;
    setNota(null);
    setSumiu(false);
    setTitulo("");
    notebookGet({ id: noteId }).then(
      (lida) => {
        if (!vivo) return;
        salvador.carregou(lida.title, lida.body);
        setNota(lida);
        setTitulo(lida.title);
      },
      () => vivo && setSumiu(true),
    );
    return () => {
      vivo = false;
    };
  }, [noteId, salvador]);

  // Leaving the note or the window writes what is pending.
  useEffect(() => {
    const sair = () => salvador.gravar();
    window.addEventListener("beforeunload", sair);
    return () => {
      window.removeEventListener("beforeunload", sair);
      salvador.gravar();
    };
  }, [salvador]);

  const carregada = nota !== null;
  useEffect(() => {
    if (carregada && nova) campoTitulo.current?.focus();
  }, [carregada, nova]);

  if (sumiu) return <VistaSumida texto={t("notes.gone")} />;

  // The breadcrumb follows the live tree; the loaded note tells only until the tree has it.
  const noArvore = arvore?.itemById.get(noteId);
  const pasta = noArvore && arvore ? folderOfItem(arvore, noArvore) : (nota?.folderId ?? null);
  const pastas = arvore ? folderPath(arvore, pasta).map((p) => p.name) : [];

  return (
    <div
      ref={area}
      className="mx-auto flex min-h-full w-full max-w-3xl flex-col gap-3 px-8 py-6"
      data-testid="pagina-da-nota"
      data-note-id={noteId}
      onMouseDown={(e) => {
        if (area.current) pressAroundEditor(e, area.current);
      }}
    >
      <Migalhas pastas={pastas} />
      <input
        ref={campoTitulo}
        data-testid="titulo-da-nota"
        value={titulo}
        readOnly={!carregada}
        placeholder={t("notes.untitled")}
        aria-label={t("notes.titleLabel")}
        onChange={(e) => {
          setTitulo(e.target.value);
          salvador.mudou({ title: e.target.value });
        }}
        onBlur={() => salvador.gravar()}
        onKeyDown={(e) => {
          if (e.key !== "Enter") return;
          e.preventDefault();
          salvador.gravar();
          area.current?.querySelector<HTMLElement>(".cm-content")?.focus();
        }}
        className="w-full bg-transparent font-display text-2xl font-semibold outline-none placeholder:text-muted-foreground/60"
      />
      {nota && (
        <EditorDeNota
          key={noteId}
          valor={nota.body}
          onChange={(body) => salvador.mudou({ body })}
          vazio={t("notes.bodyPlaceholder")}
          rotulo={t("notes.bodyLabel")}
          dono={{ kind: "notebook", id: noteId }}
          componentes={noteComponents}
          fonteDeKanban={localKanbans}
        />
      )}
    </div>
  );
}
