// A meeting type for interface tests: a new type's form, saved under `id` below `parentId`.
import type { MeetingType } from "../generated/commands";
import { newTypeForm } from "../meetingTypes/tree";

export function mt(id: string, parentId: string | null, extra: Partial<MeetingType> = {}): MeetingType {
  return { ...newTypeForm(), id, parentId, name: id, sort: 0, ...extra };
}
