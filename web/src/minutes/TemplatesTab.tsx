// The templates tab of the meeting-type editor: the type's minutes templates, uploading one
// from a .docx file, editing one in the word processor under the lock, and deleting one.
import { Check, FileText, Loader2, Lock, Pencil, Trash2, Upload } from "lucide-react";
import { useEffect, useRef, useState, type ChangeEvent } from "react";
import { useTranslation } from "react-i18next";
import {
  closeAtaTemplate,
  deleteAtaTemplate,
  listAtaTemplates,
  openAtaTemplate,
  uploadAtaTemplate,
  type MinutesTemplate,
  type MinutesTemplateNotice,
} from "../generated/commands";
import { errorCode } from "../i18n/errors";
import { useCommandData } from "../lib/useCommandData";
import { useEvent } from "../lib/useEvent";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { IconButton } from "../ui/IconButton";
import { toBase64 } from "../lib/base64";
import { formatSize, noticeErrorText, templateNameOf, templatesErrorText } from "./format";

/** While the tab is open, the list is asked again this often. */
export const TEMPLATES_POLL_MS = 30_000;

function ErrorText({ error }: { error: string }) {
  const { t } = useTranslation();
  const { text, detail } = templatesErrorText(t, error);
  return (
    <div role="alert" data-testid="modelos-erro" className="text-sm text-destructive">
      <p>{text}</p>
      {detail && <p className="text-xs text-muted-foreground">{detail}</p>}
    </div>
  );
}

function NoticeLine({ notice }: { notice: MinutesTemplateNotice }) {
  const { t } = useTranslation();
  if (notice.estado === "conflito" || notice.estado === "erro") {
    return (
      <span role="alert" className="text-destructive">
        {noticeErrorText(t, notice.codigo, notice.detalhe)}
      </span>
    );
  }
  return (
    <span role="status" className="inline-flex items-center gap-1 text-muted-foreground">
      {notice.estado === "enviando" && <Loader2 className="h-3.5 w-3.5 animate-spin motion-reduce:animate-none" aria-hidden />}
      {notice.estado === "enviado" && <Check className="h-3.5 w-3.5 text-go" aria-hidden />}
      {t(`minutes.templates.state.${notice.estado}`)}
    </span>
  );
}

function TemplateRow({
  template,
  notice,
  onEdit,
  onDone,
  onDelete,
}: {
  template: MinutesTemplate;
  notice: MinutesTemplateNotice | null;
  onEdit: () => void;
  onDone: () => void;
  onDelete: () => void;
}) {
  const { t } = useTranslation();
  const editingHere = notice !== null && notice.templateId === template.id;
  const heldElsewhere = template.editando !== null && !editingHere;
  return (
    <li data-template-id={template.id} className="flex items-center gap-3 rounded-lg border border-border px-3 py-2">
      <FileText className="h-5 w-5 shrink-0 text-primary" aria-hidden />
      <div className="min-w-0 flex-1">
        <p className="truncate text-sm font-medium">{template.name}</p>
        <p className="text-xs text-muted-foreground">
          {t("minutes.templates.version", { n: template.version })} · {formatSize(template.sizeBytes)}
        </p>
        {heldElsewhere && template.editando ? (
          <p className="inline-flex items-center gap-1 text-xs text-muted-foreground" data-testid="modelo-travado">
            <Lock className="h-3 w-3" aria-hidden />
            {t("minutes.templates.lockedBy", { name: template.editando.name })}
          </p>
        ) : (
          editingHere && (
            <p className="text-xs" data-testid="modelo-aviso">
              <NoticeLine notice={notice} />
            </p>
          )
        )}
      </div>
      {editingHere ? (
        <button type="button" className="btn-ghost" onClick={onDone}>
          <Check className="h-4 w-4" aria-hidden />
          {t("minutes.templates.done")}
        </button>
      ) : (
        <button type="button" className="btn-ghost" disabled={heldElsewhere} onClick={onEdit}>
          <Pencil className="h-4 w-4" aria-hidden />
          {t("minutes.templates.edit")}
        </button>
      )}
      <IconButton label={t("common.delete")} icon={Trash2} disabled={heldElsewhere || editingHere} onClick={onDelete} />
    </li>
  );
}

function Templates({ typeId }: { typeId: string }) {
  const { t } = useTranslation();
  // A failed load's error goes when a load succeeds; an action's error stays until the next action.
  const [loadError, setLoadError] = useState<string | null>(null);
  const [actionError, setActionError] = useState<string | null>(null);
  const [uploading, setUploading] = useState(false);
  const [notice, setNotice] = useState<MinutesTemplateNotice | null>(null);
  const [pending, setPending] = useState<MinutesTemplate | null>(null);
  const picker = useRef<HTMLInputElement>(null);

  const list = useCommandData<MinutesTemplate[]>(
    async () => {
      try {
        const templates = await listAtaTemplates({ meetingTypeId: typeId });
        setLoadError(null);
        return templates;
      } catch (e) {
        setLoadError(errorCode(e) ?? "unknown");
        throw e;
      }
    },
    [typeId],
    { everyMs: TEMPLATES_POLL_MS },
  );
  const { reload } = list;

  useEvent("ata:template", (payload) => {
    setNotice(payload.estado === "fechado" ? null : payload);
    // A new version, or the lock given back: the list says so.
    if (payload.estado === "enviado" || payload.estado === "fechado") void reload();
  });
  useEffect(() => () => void closeAtaTemplate().catch(() => undefined), []);

  const failed = (e: unknown) => setActionError(errorCode(e) ?? "unknown");

  const upload = async (e: ChangeEvent<HTMLInputElement>) => {
    const file = e.target.files?.[0];
    e.target.value = ""; // the same file can be picked again
    if (!file) return;
    setUploading(true);
    setActionError(null);
    try {
      const content = toBase64(new Uint8Array(await file.arrayBuffer()));
      await uploadAtaTemplate({ meetingTypeId: typeId, name: templateNameOf(file.name), description: null, content });
    } catch (err) {
      failed(err);
    }
    await reload();
    setUploading(false);
  };

  const edit = (template: MinutesTemplate) => {
    setActionError(null);
    openAtaTemplate({ templateId: template.id }).catch((err: unknown) => {
      failed(err);
      void reload();
    });
  };

  const confirmDeletion = () => {
    const template = pending;
    setPending(null);
    if (!template) return;
    setActionError(null);
    deleteAtaTemplate({ templateId: template.id }).then(
      () => void reload(),
      (err: unknown) => {
        failed(err);
        void reload();
      },
    );
  };

  const error = actionError ?? loadError;
  const templates = list.data;
  return (
    <div data-testid="aba-modelos" className="flex flex-col gap-3">
      <div className="flex flex-wrap items-center gap-3">
        <input ref={picker} type="file" accept=".docx" className="hidden" data-testid="modelo-arquivo" onChange={(e) => void upload(e)} />
        <button type="button" className="btn-primary" disabled={uploading} onClick={() => picker.current?.click()}>
          {uploading ? <Loader2 className="h-4 w-4 animate-spin motion-reduce:animate-none" aria-hidden /> : <Upload className="h-4 w-4" aria-hidden />}
          {uploading ? t("minutes.templates.uploading") : t("minutes.templates.upload")}
        </button>
      </div>
      {error && <ErrorText error={error} />}
      {templates === undefined ? (
        list.status === "loading" && (
          <div data-testid="modelos-carregando" aria-busy="true" className="h-16 animate-pulse rounded-lg border border-border bg-card motion-reduce:animate-none" />
        )
      ) : templates.length === 0 ? (
        <div data-testid="modelos-vazio" className="rounded-lg border border-dashed border-border p-6 text-center">
          <FileText className="mx-auto h-6 w-6 text-muted-foreground" aria-hidden />
          <p className="mt-2 text-sm text-muted-foreground">{t("minutes.templates.empty")}</p>
        </div>
      ) : (
        <ul className="flex flex-col gap-2" data-testid="lista-de-modelos">
          {templates.map((m) => (
            <TemplateRow
              key={m.id}
              template={m}
              notice={notice && notice.templateId === m.id ? notice : null}
              onEdit={() => edit(m)}
              onDone={() => void closeAtaTemplate().catch(failed)}
              onDelete={() => setPending(m)}
            />
          ))}
        </ul>
      )}
      <ConfirmDialog
        open={pending !== null}
        onOpenChange={(o) => !o && setPending(null)}
        title={t("minutes.templates.deleteTitle")}
        body={pending ? t("minutes.templates.deleteBody", { nome: pending.name }) : ""}
        cancelLabel={t("common.cancel")}
        confirmLabel={t("common.delete")}
        onConfirm={confirmDeletion}
        destructive
      />
    </div>
  );
}

/** The templates of a meeting type; only a sentence while the type has not been saved. */
export function TemplatesTab({ typeId }: { typeId: string | null }) {
  const { t } = useTranslation();
  if (!typeId) return <p className="text-sm text-muted-foreground">{t("minutes.templates.saveFirst")}</p>;
  return <Templates typeId={typeId} />;
}
