// A meeting type for interface tests, with the record's defaults.
import type { MeetingType } from "./tree";

export function mt(id: string, parentId: string | null, extra: Partial<MeetingType> = {}): MeetingType {
  return {
    id,
    parentId,
    name: extra.name ?? id,
    context: "",
    bestPractices: "",
    copilotPrompt: "",
    icon: null,
    color: null,
    sections: [],
    active: true,
    sort: 0,
    ...extra,
  };
}
