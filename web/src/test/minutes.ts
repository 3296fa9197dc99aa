// Minutes records for interface tests: every key filled, any of them replaced.
import type { MinutesTemplate, GeneratedMinutes } from "../generated/commands";

export function minutesTemplate(id: string, more: Partial<MinutesTemplate> = {}): MinutesTemplate {
  return {
    id,
    meetingTypeId: "tipo-1",
    name: `Modelo ${id}`,
    description: null,
    contentHash: `h-${id}`,
    sizeBytes: 2048,
    version: 1,
    pronto: true,
    editando: null,
    createdBy: "ana@zel.app",
    createdAt: "2026-03-01T10:00:00Z",
    updatedAt: "2026-03-01T10:00:00Z",
    ...more,
  };
}

export function generatedMinutes(id: string, more: Partial<GeneratedMinutes> = {}): GeneratedMinutes {
  return {
    id,
    templateId: "m1",
    templateName: "Ata padrão",
    templateVersion: 2,
    fileName: `${id}.docx`,
    contentHash: `hash-${id}`,
    status: "pronta",
    erro: null,
    sizeBytes: 1536,
    createdBy: "ana@zel.app",
    createdAt: "2026-03-04T14:05:00Z",
    url: `https://docs.example/${id}`,
    ...more,
  };
}
