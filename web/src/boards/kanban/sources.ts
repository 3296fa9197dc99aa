// Where the kanbans embedded in notes live. A private meeting note's or a notebook note's
// kanban is a document of its own kept on this machine (read with `kanban_get`, saved with
// `kanban_save` 500 ms after the last change and once more when it is closed), with the people
// of the workspace's projects and the local image store under its id. A shared note's kanbans
// live inside the note's own document under "kanban:" + id + ":", with the note's awareness and
// the meeting room's files.
import * as Y from "yjs";
import type { Awareness } from "y-protocols/awareness";
import {
  kanbanGet,
  kanbanSave,
  listProjects,
  meetingLousaFileDelete,
  meetingLousaFileGet,
  meetingLousaFilePut,
  whiteboardFileDelete,
  whiteboardFileGet,
  whiteboardFilePut,
} from "../../generated/commands";
import { fromBase64, toBase64 } from "../../lib/base64";
import type { FileStore, KanbanSource } from "../../noteEditor/sources";
import { Kanban, MAPAS } from "./document";

export const SALVAR_MS = 500;
export const PESSOAS_VALEM_MS = 60_000;
/** A released document stays this long, so a view that opens it again meanwhile (a block just
 * converted, a note reopened) takes it as it is instead of reading a save still on its way. */
export const SOLTO_MS = 5_000;
/** The origin of a local kanban's document as read from the disk: never saved back. */
export const DO_DISCO = "disco";

/** What the local kanbans need of the core (tests give their own). */
export interface LigacaoLocal {
  ler(id: string): Promise<string | null>;
  salvar(id: string, state: string): Promise<unknown>;
  projetos(): Promise<unknown[]>;
  arquivos(id: string): FileStore;
}

const ligacaoDoCore: LigacaoLocal = {
  ler: (id) => kanbanGet({ id }),
  salvar: (id, state) => kanbanSave({ id, state }),
  projetos: () => listProjects(),
  arquivos: (id) => ({
    enviar: async (fileId, dataUrl) => void (await whiteboardFilePut({ id, fileId, dataUrl })),
    baixar: (fileId) => whiteboardFileGet({ id, fileId }),
    apagar: async (fileId) => void (await whiteboardFileDelete({ id, fileId })),
  }),
};

type Pessoa = { email: string; name: string };

/** The distinct people (lower-case e-mails) of every project, by name else e-mail. */
export function pessoasDosProjetos(projetos: unknown[]): Pessoa[] {
  const porEmail = new Map<string, Pessoa>();
  for (const p of projetos) {
    const people = (p as { people?: unknown })?.people;
    if (!Array.isArray(people)) continue;
    for (const x of people) {
      const email = typeof x?.email === "string" ? x.email.trim().toLowerCase() : "";
      if (!email || porEmail.has(email)) continue;
      porEmail.set(email, { email, name: typeof x?.name === "string" ? x.name : "" });
    }
  }
  return [...porEmail.values()].sort((a, b) => (a.name || a.email).localeCompare(b.name || b.email));
}

/** The source of kanbans kept on this machine. */
export function fonteDeKanbansLocais(ligacao: LigacaoLocal = ligacaoDoCore): KanbanSource {
  const abertos = new Map<string, { kanban: Kanban; usos: number; salvar: () => void; fechar: () => void; adeus: ReturnType<typeof setTimeout> | null }>();
  let pessoas: { lista: Promise<Pessoa[]>; em: number } | null = null;

  const abrirDocumento = (id: string) => {
    const doc = new Y.Doc();
    let timer: ReturnType<typeof setTimeout> | null = null;
    let sujo = false;
    // Nothing is saved before the stored state is in: a save of a half-read document would
    // write over the stored one.
    let lido = false;
    let fechado = false;
    const salvar = () => {
      if (timer) clearTimeout(timer);
      timer = null;
      if (!sujo || !lido) return;
      sujo = false;
      ligacao.salvar(id, toBase64(Y.encodeStateAsUpdate(doc))).catch((e: unknown) => console.warn("[kanban] não gravou:", e));
    };
    const fim = () => {
      salvar();
      doc.destroy();
    };
    doc.on("update", (_u: Uint8Array, origem: unknown) => {
      if (origem === DO_DISCO) return;
      sujo = true;
      if (timer) clearTimeout(timer);
      timer = setTimeout(salvar, SALVAR_MS);
    });
    const aplicar = (estado: string | null) => {
      const bytes = fromBase64(estado);
      if (!bytes) return;
      try {
        Y.applyUpdate(doc, bytes, DO_DISCO);
      } catch (e) {
        console.warn("[kanban] não leu:", e);
      }
    };
    ligacao
      .ler(id)
      .then(aplicar, (e: unknown) => console.warn("[kanban] não leu:", e))
      .finally(() => {
        lido = true;
        if (fechado) fim();
        else if (sujo && !timer) timer = setTimeout(salvar, SALVAR_MS);
      });
    return {
      kanban: new Kanban(doc),
      usos: 0,
      salvar,
      fechar: () => {
        fechado = true;
        if (lido) fim();
      },
      adeus: null as ReturnType<typeof setTimeout> | null,
    };
  };

  return {
    abrir(id) {
      let aberto = abertos.get(id);
      if (!aberto) {
        aberto = abrirDocumento(id);
        abertos.set(id, aberto);
      }
      aberto.usos++;
      if (aberto.adeus) clearTimeout(aberto.adeus);
      aberto.adeus = null;
      const este = aberto;
      let solto = false;
      return {
        escopo: este.kanban,
        soltar() {
          if (solto) return;
          solto = true;
          if (--este.usos > 0) return;
          este.salvar();
          este.adeus = setTimeout(() => {
            if (este.usos > 0) return;
            if (abertos.get(id) === este) abertos.delete(id);
            este.fechar();
          }, SOLTO_MS);
        },
      };
    },
    awareness: null,
    pessoas() {
      const agora = Date.now();
      if (!pessoas || agora - pessoas.em >= PESSOAS_VALEM_MS) {
        const lista = ligacao.projetos().then(pessoasDosProjetos, () => [] as Pessoa[]);
        pessoas = { lista, em: agora };
      }
      return pessoas.lista;
    },
    arquivos: (id) => ligacao.arquivos(id),
  };
}

/** The source of a shared note's kanbans, inside the note's document. */
export function fonteDaNotaCompartilhada(doc: Y.Doc, awareness: Awareness | null, meetingId: string, pessoas: () => Promise<Pessoa[]>): KanbanSource {
  return {
    abrir: (id) => ({ escopo: new Kanban(doc, `kanban:${id}:`), soltar: () => undefined }),
    awareness,
    pessoas,
    arquivos: () => ({
      enviar: async (fileId, dataUrl) => void (await meetingLousaFilePut({ meetingId, fileId, dataUrl })),
      baixar: (fileId) => meetingLousaFileGet({ meetingId, fileId }),
      apagar: async (fileId) => void (await meetingLousaFileDelete({ meetingId, fileId })),
    }),
  };
}

/**
 * Clears the "kanban:" maps of every kanban whose id no longer appears in a kanban block of the
 * note's text; answers the ids of their attachments, whose files are to be deleted.
 */
export function limparKanbansOrfaos(doc: Y.Doc, textoDaNota: string): string[] {
  const vivos = new Set<string>();
  for (const m of textoDaNota.matchAll(/^(?:```|~~~)\s*kanban\s*\n *id: *([A-Za-z0-9]{8,64}) *$/gm)) vivos.add(m[1]);
  const orfaos = new Set<string>();
  for (const nome of doc.share.keys()) {
    const m = /^kanban:([A-Za-z0-9]{8,64}):/.exec(nome);
    if (m && !vivos.has(m[1])) orfaos.add(m[1]);
  }
  const arquivos: string[] = [];
  doc.transact(() => {
    for (const id of orfaos) {
      const kanban = new Kanban(doc, `kanban:${id}:`);
      for (const c of kanban.todosOsCartoes()) arquivos.push(...c.anexos.map((a) => a.id));
      for (const nome of MAPAS) doc.getMap(`kanban:${id}:${nome}`).clear();
    }
  });
  return arquivos;
}
