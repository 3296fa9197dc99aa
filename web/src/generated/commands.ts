// Generated from the core's command table by tools/gen_commands_ts. Do not edit by hand:
// change a feature's rows or events and run the tool again.
import { invoke } from "../lib/bridge";

export type JsonValue = null | boolean | number | string | JsonValue[] | { [key: string]: JsonValue };
export type JsonObject = { [key: string]: JsonValue };

/** A value a server sent, handed over as it came: `T` names the members the page reads (each may be
 * missing) and every other member is kept, or the value is no object (null for an empty reply). */
export type Sent<T> = T | null | boolean | number | string | JsonValue[];

/** The members of a value a server sent: the value itself when it is an object, else none. */
export function membersOf<T extends object>(value: Sent<T>): T {
  return value !== null && typeof value === "object" && !Array.isArray(value) ? value : ({} as T);
}

// ---- records ----

export type NotificationResponse = { id: string; acao: string; };
export type NotificationCategory = { id: string; acoes: NotificationAction[]; };
export type NotificationAction = { id: string; rotulo: string; primeiroPlano?: boolean; destrutiva?: boolean; };
export type AppNotification = { id: string; titulo: string; subtitulo?: string | null; corpo?: string | null; grupo?: string | null; categoria?: string | null; som?: boolean; };
export type MembersAnswer = { members?: string[] | null; [key: string]: JsonValue | undefined; };
export type GroupAnswer = { group?: ServerGroup | null; [key: string]: JsonValue | undefined; };
export type ServerGroup = { id: string; name?: string; icon?: string | null; color?: string | null; context?: string | null; members?: string[]; meetings?: number; mine?: boolean; createdBy?: string; createdAt?: string; };
export type MeetingType = { id: string; parentId: string | null; name: string; context: string; bestPractices: string; copilotPrompt: string; icon: string | null; color: string | null; sections: Section[]; active: boolean; sort: number; };
export type Section = { title: string; instructions: string; };
export type Session = { name: string; email: string; };
export type GroupView = { id: string; name: string; icon: string | null; color: string | null; context: string | null; projectId: string | null; };
export type ServerMeetingList = { meetings?: ServerMeeting[] | null; [key: string]: JsonValue | undefined; };
export type ServerMeeting = { id: string; title?: string; startedAtMs?: number; localId?: string | null; group?: ServerMeetingGroup | null; };
export type ServerMeetingGroup = { id?: string | null; };
export type Grupo = { id: string; name: string; icon: string | null; color: string | null; context: string | null; };
export type CalendarEvent = { id: string; subject: string; start: string; end: string; organizer: string; attendees: Attendee[]; joinUrl: string | null; isOnline: boolean; meetingKey: string | null; };
export type Attendee = { name: string; email: string | null };
export type ServerGroupList = { groups?: ServerGroup[] | null; [key: string]: JsonValue | undefined; };
export type WorkspaceSynced = { clients: number; projects: number; configured: boolean; };
export type Whoami = { name?: string | null; email?: string | null; features?: string[] | null; photo?: string | null; foto?: string | null; picture?: string | null; [key: string]: JsonValue | undefined; };
export type AudioSettings = { input?: string | null; output?: string | null; };
export type AudioDevices = { input: AudioDevice[]; output: AudioDevice[]; systemAudioSupported: boolean; };
export type AudioDevice = { id: string; name: string; isDefault: boolean; };
export type OngoingCall = { app: string; titulo: string | null; appId: string; desdeMs: number; avisadaMs: number; };
export type RecordingQuestion = { id: number; meetingId: string; motivo: string; app: string | null; prazoMs: number; horas?: number | null; };
export type TranscriptionState = { recording: boolean; meetingId: string | null; clockOriginMs: number | null; systemAudio: boolean; };
export type Person = { id: string; side: "internal" | "client"; name: string; email: string | null; image: string | null; jobTitle: string | null; role: string | null; active: boolean; };
export type NewMeeting = { title?: string | null; attendees?: Attendee[] | null; calendarEventId?: string | null; meetingKey?: string | null; startedAtMs?: number | null; projectId?: string | null; groupId?: string | null; };
export type Meeting = { id: string; title: string; startedAtMs: number; notes: string; sharedNotes: string; enhancedNotes: string; enhancedAtMs: number | null; attendees: Attendee[]; calendarEventId: string | null; projectId: string | null; meetingTypeId: string | null; groupId: string | null; presentPeople: string[] | null; };
export type MeetingCursor = { startedAtMs: number; id: string; };
export type MeetingFilter = { query?: string | null; projectId?: string | null; projectIds?: string[] | null; meetingTypeId?: string | null; groupId?: string | null; ungrouped?: boolean | null; sinceMs?: number | null; orphan?: boolean | null; };
export type MeetingPage = { items: Meeting[]; nextCursor: MeetingCursor | null; };
export type Project = { id: string; clientId: string; title: string; context: string | null; startDate: string | null; endDate: string | null; done: boolean; role: string | null; people: Person[]; client: Client | null; };
export type Client = { id: string; name: string; logo: string | null; context: string | null; city: string | null; state: string | null; active: boolean; };
export type TranscriptSegment = { id: number; meetingId: string; source: "me" | "them"; atMs: number; text: string; speaker?: string | null; speakerLabel?: string | null; };
export type LiveRoom = { liveMeetingId: string; title: string; calendarEventId: string | null; meetingKey: string | null; projectId: string | null; meetingTypeId: string | null; startedAt: string; present: LivePerson[]; startedBy: LivePerson | null; joined: boolean; };
export type LivePerson = { email: string; name: string | null; };
export type SharedNoteOpening = { respondeu: boolean; update: string | null; };
export type Presence = { id: string; side: "internal" | "client"; name: string; email: string | null; image: string | null; jobTitle: string | null; role: string | null; active: boolean; present: boolean; guest: boolean };
export type MeetingCounts = { byProject: Record<string, number>; byGroup: Record<string, number>; orphan: number; };
export type RecapPreview = { sourceId: string; sourceTitle: string; sourceStartedAtMs: number; ready: Recap | null; };
export type Recap = { meetingId: string; sourceId: string; summary: string; items: RecapItem[]; createdAtMs: number; basis: RecapBasis | null; };
export type RecapItem = { text: string; owner: string; done: boolean; };
export type RecapBasis = { projectId: string | null; meetingTypeId: string | null; groupId: string | null; };
export type MeetingSuggestion = { projectId: string | null; projeto: string | null; cliente: string | null; groupId: string | null; grupo: string | null; meetingTypeId: string | null; tipo: string | null; motivos: SuggestionReason[]; };
export type SuggestionReason = { kind: "historico"; titulo: string; quando: number } | { kind: "convidados"; cliente: number; velmora: number } | { kind: "dominio"; dominio: string } | { kind: "titulo"; termo: string };
export type MeetingVoices = { labels: string[]; matches: SpeakerMatch[]; hints: VoiceHint[]; };
export type SpeakerMatch = { label: string; personId: string | null; name: string; };
export type VoiceHint = { label: string; hint: string; };
export type PersonProfile = { id: string; name: string; email: string; image: string | null; active: boolean; jobTitle: string | null; sector: string | null; manager: ProfileManager | null; projects: ProfileProject[]; };
export type ProfileManager = { name: string; email: string; };
export type ProfileProject = { id: string; title: string; role: string | null; client: ProfileClient | null; };
export type ProfileClient = { id: string; name: string; };
export type ProjectStats = { meetings: number; firstMs: number | null; lastMs: number | null; recordedMs: number; segments: number; };
export type RoomParticipant = { email: string; name: string | null; };
export type DirectoryPerson = { id: string; name: string; email: string; jobTitle: string | null; };
export type MeetingHit = { id: string; title: string; startedAtMs: number; projectId: string | null; field: "title" | "notes" | "shared" | "transcript"; snippet: string; };
export type MinutesTemplate = { id: string; meetingTypeId: string; name: string; description: string | null; contentHash: string; sizeBytes: number; version: number; pronto: boolean; editando: MinutesTemplateHolder | null; createdBy: string; createdAt: string; updatedAt: string; };
export type MinutesTemplateHolder = { email: string; name: string; };
export type GeneratedMinutes = { id: string; templateId: string; templateName: string; templateVersion: number; fileName: string; contentHash: string | null; status: string; erro: string | null; sizeBytes: number | null; createdBy: string; createdAt: string; url: string | null; };
export type CopilotState = { meetingId: string | null; on: boolean; capped: boolean; };
export type Tip = { id: number; meetingId: string; kind: string; severity: string; text: string; moment: string | null; atMs: number; answer: string | null; };
export type ChatMessage = { id: number; meetingId: string; role: "user" | "assistant"; text: string; atMs: number; };
export type StoredChatMessage = { id: number; chatId: string; role: string; text: string; atMs: number; images: ImageMeta[]; files: FileMeta[]; sources: ChatSource[]; };
export type ImageMeta = { id: number; name: string; mime: string; };
export type FileMeta = { id: number; name: string; kind: string; size: number; cut: boolean; };
export type ChatSource = { n: number; kind: string; refId: string; title: string; atMs: number; offsetMs?: number | null; };
export type ExtractedText = { name: string; kind: "word" | "excel" | "powerpoint" | "pdf" | "texto" | "codigo"; mime: string; size: number; text: string; cut: boolean; };
export type SearchHit = { id: string; trecho: string; };
export type NewImage = { name: string; mime: string; data: string; };
export type AttachedDocument = { name: string; kind: string; mime: string; size: number; text: string; cut: boolean; };
export type ChatsTree = { folders: Folder[]; chats: NoteItem[]; };
export type Folder = { id: string; parentId: string | null; name: string; createdAtMs: number; updatedAtMs: number; };
export type NoteItem = { id: string; folderId: string | null; title: string; createdAtMs: number; updatedAtMs: number; };
export type MeetingBoard = { meetingId: string; title: string; startedAtMs: number; qual: string; kind: string; id: string; };
export type NoteSummary = { meetingId: string; title: string; startedAtMs: number; private: boolean; shared: boolean; };
export type NotebookNote = { id: string; folderId: string | null; title: string; body: string; createdAtMs: number; updatedAtMs: number; };
export type NotesTree = { folders: Folder[]; notes: NoteItem[]; };
export type BackupEntry = { id: string; createdAt: string; sizeBytes: number; };
export type BoardReply = { board?: Board | null; boards?: Board[] | null; notifications?: BoardNotice[] | null; unread?: number | null; cards?: MyCard[] | null; update?: string | null; [key: string]: JsonValue | undefined; };
export type Board = { id: string; kind?: "kanban" | "lousa"; title?: string; createdAt?: string; updatedAt?: string; ownerEmail?: string; members?: BoardMember[]; };
export type BoardMember = { email: string; name?: string | null; };
export type BoardNotice = { id: string; kind?: string; actor?: NoticeActor; board: BoardRef; card: BoardRef; snippet?: string | null; createdAt?: string; readAt?: string | null; };
export type NoticeActor = { name?: string | null; email?: string | null; };
export type BoardRef = { id: string; title?: string; };
export type MyCard = { board: BoardRef; card: CardDetails; };
export type CardDetails = { id: string; title?: string; due?: string | null; number?: number | null; column?: string; labels?: CardLabel[]; };
export type CardLabel = { name?: string; color?: string; };
export type ImageFile = { dataUrl: string; mimeType: string; };
export type BoardFolders = { folders: Folder[]; places: BoardPlace[]; };
export type BoardPlace = { boardId: string; folderId: string; };
export type Area = { x: number; y: number; width: number; height: number; };
export type Agents = { agentes?: JsonValue[]; [key: string]: JsonValue | undefined; };
export type PluginNote = { id: string; titulo: string; texto: string; atualizadaEm: number; };
export type PluginNoteGrant = { id: string; titulo: string; };
export type PluginApiReply = { status: number; body: JsonValue; };
export type PluginAiRequest = { agente: string; mensagem?: string; blocos?: PluginAiBlock[]; contexto?: PluginAiBlock[]; historico?: PluginAiMessage[]; ferramentas?: PluginAiTool[]; };
export type PluginAiBlock = { rotulo: string; texto: string; };
export type PluginAiCall = { id: string; nome: string; argumentos: string; };
export type PluginAiMessage = { papel: "pessoa"; texto: string; imagens?: string[] } | { papel: "agente"; texto: string; chamadas?: PluginAiCall[] } | { papel: "resultado"; chamada: string; texto: string };
export type PluginAiTool = { nome: string; descricao: string; parametros: JsonValue; };
export type PluginManifest = { id: string; ponte: number; icone: string | null; motor: JsonValue | null; };
export type Plugin = { id: string; namePt: string; nameEn: string; url: string; position: number; icon: string | null; };
export type WindowTarget = string | { label: string };
export type Monitor = { name: string; position: Point; size: Extent; workArea: MonitorArea; scaleFactor: number; };
export type Point = { x: number; y: number; };
export type Extent = { width: number; height: number; };
export type MonitorArea = { position: Point; size: Extent; };
export type AiText = { meetingId: string; text: string; };
export type AiFailure = { meetingId: string; code: string; };
export type AiPhase = { meetingId: string; phase: string; };
export type MinutesTemplateNotice = { templateId: string; estado: string; version: number | null; codigo: string | null; detalhe: string | null; };
export type AudioChannelDown = { channel: string; device: string; error: string; };
export type AudioLevel = { channel: string; level: number; silentMs: number; };
export type BoardRoomUpdate = { boardId: string; update: string; };
export type ChatDelta = { chatId: string; text: string; };
export type DictationEvent = { kind: "turn"; turn: number | null; text: string; final: boolean } | { kind: "end"; reason: string } | { kind: "error"; code: string };
export type ChatFailure = { chatId: string; code: string; };
export type ChatPhase = { chatId: string; phase: string; };
export type TipMoment = { meetingId: string; moment: string; };
export type RoomUpdate = { meetingId: string; update: string; };
export type LiveSource = { liveMeetingId: string; email: string | null; me: boolean; };
export type TranscriptSynced = { meetingId: string; added: number; };
export type MeetingDeleted = { meetingId: string; };
export type PluginAiText = { canal: string; texto: string; };
export type PluginAiDraft = { canal: string; indice: number; nome: string; pedaco: string; };
export type PluginAiEnd = { canal: string; texto: string; custo: number; chamadas?: PluginAiCall[] | null; resolvidas?: PluginAiResolved[] | null; };
export type PluginAiResolved = { chamada: string; texto: string; };
export type PluginAiError = { canal: string; codigo: string; custo?: number | null; };
export type PluginAiNotice = { dono: string; evento: "ia.texto"; dados: PluginAiText } | { dono: string; evento: "ia.rascunho"; dados: PluginAiDraft } | { dono: string; evento: "ia.fim"; dados: PluginAiEnd } | { dono: string; evento: "ia.erro"; dados: PluginAiError };
export type EngineDownloading = { recebido: number; total: number | null; };
export type EngineLine = { canal: string; linha: string; };
export type EngineClosed = { canal: string; codigo: number | null; };
export type PluginEngineNotice = { dono: string; evento: "motor.baixando"; dados: EngineDownloading } | { dono: string; evento: "motor.linha"; dados: EngineLine } | { dono: string; evento: "motor.fechou"; dados: EngineClosed };
export type TranscriptionCleared = { meetingId: string; };
export type TranscriptionFailed = { source: string; reason: string; };
export type LiveSegment = { id: number | null; speakerLabel: string | null; speaker?: string | null; meetingId: string; turn: string; source: "me" | "them"; atMs: number; text: string; isFinal: boolean; };
export type ViewerLoadFailed = { id: number; reason: "sem_rede" | "endereco_nao_encontrado" | "conexao_recusada" | "tempo_esgotado" | "conexao_insegura" | "erro"; };
export type WindowPosition = { x: number; y: number; };

// ---- results of commands still to build ----


// ---- commands ----

export function appVersion(): Promise<string> {
  return invoke("app_version", {}) as Promise<string>;
}

export function buddyCursor(): Promise<[number, number] | null> {
  return invoke("buddy_cursor", {}) as Promise<[number, number] | null>;
}

export function buddyEnabled(): Promise<boolean> {
  return invoke("buddy_enabled", {}) as Promise<boolean>;
}

export function buddyRecording(): Promise<boolean> {
  return invoke("buddy_recording", {}) as Promise<boolean>;
}

export function buddySetEnabled(args: { enabled: boolean; }): Promise<null> {
  return invoke("buddy_set_enabled", args) as Promise<null>;
}

export function copilotToastsSize(args: { height: number; }): Promise<null> {
  return invoke("copilot_toasts_size", args) as Promise<null>;
}

export function inviteAccept(args: { meetingId: string; }): Promise<null> {
  return invoke("invite_accept", args) as Promise<null>;
}

export function inviteSize(args: { height: number; }): Promise<null> {
  return invoke("invite_size", args) as Promise<null>;
}

export function notificationResponses(args: { so?: string | null; exceto?: string | null; } = {}): Promise<NotificationResponse[]> {
  return invoke("notification_responses", args) as Promise<NotificationResponse[]>;
}

export function notificationsCategories(args: { categorias: NotificationCategory[]; }): Promise<null> {
  return invoke("notifications_categories", args) as Promise<null>;
}

export function notificationsNative(): Promise<boolean> {
  return invoke("notifications_native", {}) as Promise<boolean>;
}

export function notificationsRemove(args: { ids: string[]; }): Promise<null> {
  return invoke("notifications_remove", args) as Promise<null>;
}

export function notificationsShow(args: { aviso: AppNotification; }): Promise<null> {
  return invoke("notifications_show", args) as Promise<null>;
}

export function openLink(args: { url: string; }): Promise<null> {
  return invoke("open_link", args) as Promise<null>;
}

export function openManualDownload(): Promise<null> {
  return invoke("open_manual_download", {}) as Promise<null>;
}

export function overlayRestore(): Promise<null> {
  return invoke("overlay_restore", {}) as Promise<null>;
}

export function addGroupMembers(args: { id: string; emails: string[]; }): Promise<Sent<MembersAnswer>> {
  return invoke("add_group_members", args) as Promise<Sent<MembersAnswer>>;
}

export function createGroup(args: { projectId?: string | null; input: JsonValue; }): Promise<Sent<GroupAnswer>> {
  return invoke("create_group", args) as Promise<Sent<GroupAnswer>>;
}

export function createMeetingType(args: { input: JsonValue; }): Promise<MeetingType[]> {
  return invoke("create_meeting_type", args) as Promise<MeetingType[]>;
}

export function currentSession(): Promise<Session | null> {
  return invoke("current_session", {}) as Promise<Session | null>;
}

export function deleteGroup(args: { id: string; }): Promise<JsonValue> {
  return invoke("delete_group", args) as Promise<JsonValue>;
}

export function deleteMeetingType(args: { id: string; }): Promise<MeetingType[]> {
  return invoke("delete_meeting_type", args) as Promise<MeetingType[]>;
}

export function fetchMeeting(args: { id: string; }): Promise<JsonValue> {
  return invoke("fetch_meeting", args) as Promise<JsonValue>;
}

export function getGroup(args: { id: string; }): Promise<GroupView | null> {
  return invoke("get_group", args) as Promise<GroupView | null>;
}

export function groupMeetings(args: { id: string; }): Promise<Sent<ServerMeetingList>> {
  return invoke("group_meetings", args) as Promise<Sent<ServerMeetingList>>;
}

export function importMeeting(args: { id: string; }): Promise<string> {
  return invoke("import_meeting", args) as Promise<string>;
}

export function listGroups(args: { projectId?: string | null; } = {}): Promise<Grupo[]> {
  return invoke("list_groups", args) as Promise<Grupo[]>;
}

export function listMeetingTypes(): Promise<MeetingType[]> {
  return invoke("list_meeting_types", {}) as Promise<MeetingType[]>;
}

export function listUpcomingMeetings(args: { start: string; end: string; }): Promise<CalendarEvent[]> {
  return invoke("list_upcoming_meetings", args) as Promise<CalendarEvent[]>;
}

export function loginMicrosoft(): Promise<Session> {
  return invoke("login_microsoft", {}) as Promise<Session>;
}

export function logout(): Promise<null> {
  return invoke("logout", {}) as Promise<null>;
}

export function projectMeetings(args: { projectId: string; }): Promise<Sent<ServerMeetingList>> {
  return invoke("project_meetings", args) as Promise<Sent<ServerMeetingList>>;
}

export function removeGroupMember(args: { id: string; email: string; }): Promise<Sent<MembersAnswer>> {
  return invoke("remove_group_member", args) as Promise<Sent<MembersAnswer>>;
}

export function setMeetingGroup(args: { id: string; groupId?: string | null; }): Promise<JsonValue> {
  return invoke("set_meeting_group", args) as Promise<JsonValue>;
}

export function setMeetingType(args: { meetingId: string; typeId?: string | null; }): Promise<null> {
  return invoke("set_meeting_type", args) as Promise<null>;
}

export function syncGroups(args: { projectId?: string | null; } = {}): Promise<Sent<ServerGroupList>> {
  return invoke("sync_groups", args) as Promise<Sent<ServerGroupList>>;
}

export function syncMeetingTypes(): Promise<MeetingType[]> {
  return invoke("sync_meeting_types", {}) as Promise<MeetingType[]>;
}

export function syncWorkspace(): Promise<WorkspaceSynced> {
  return invoke("sync_workspace", {}) as Promise<WorkspaceSynced>;
}

export function unfiledMeetings(): Promise<Sent<ServerMeetingList>> {
  return invoke("unfiled_meetings", {}) as Promise<Sent<ServerMeetingList>>;
}

export function updateGroup(args: { id: string; input: JsonValue; }): Promise<Sent<GroupAnswer>> {
  return invoke("update_group", args) as Promise<Sent<GroupAnswer>>;
}

export function updateMeetingType(args: { id: string; input: JsonValue; }): Promise<MeetingType[]> {
  return invoke("update_meeting_type", args) as Promise<MeetingType[]>;
}

export function whoami(): Promise<Sent<Whoami>> {
  return invoke("whoami", {}) as Promise<Sent<Whoami>>;
}

export function chatDictationStart(args: { lang: string; }): Promise<null> {
  return invoke("chat_dictation_start", args) as Promise<null>;
}

export function chatDictationStop(): Promise<null> {
  return invoke("chat_dictation_stop", {}) as Promise<null>;
}

export function getAudioSettings(): Promise<AudioSettings> {
  return invoke("get_audio_settings", {}) as Promise<AudioSettings>;
}

export function listAudioDevices(): Promise<AudioDevices> {
  return invoke("list_audio_devices", {}) as Promise<AudioDevices>;
}

export function ongoingCall(): Promise<OngoingCall | null> {
  return invoke("ongoing_call", {}) as Promise<OngoingCall | null>;
}

export function openMicrophoneSettings(): Promise<null> {
  return invoke("open_microphone_settings", {}) as Promise<null>;
}

export function recordingQuestion(): Promise<RecordingQuestion | null> {
  return invoke("recording_question", {}) as Promise<RecordingQuestion | null>;
}

export function recordingQuestionAnswer(args: { id: number; keep: boolean; }): Promise<null> {
  return invoke("recording_question_answer", args) as Promise<null>;
}

export function restartApp(): Promise<null> {
  return invoke("restart_app", {}) as Promise<null>;
}

export function setAudioSettings(args: { settings: AudioSettings; }): Promise<null> {
  return invoke("set_audio_settings", args) as Promise<null>;
}

export function startAudioMonitor(): Promise<null> {
  return invoke("start_audio_monitor", {}) as Promise<null>;
}

export function startTranscription(args: { meetingId: string; language?: string | null; }): Promise<TranscriptionState> {
  return invoke("start_transcription", args) as Promise<TranscriptionState>;
}

export function stopAudioMonitor(): Promise<null> {
  return invoke("stop_audio_monitor", {}) as Promise<null>;
}

export function stopTranscription(): Promise<TranscriptionState> {
  return invoke("stop_transcription", {}) as Promise<TranscriptionState>;
}

export function transcriptionState(): Promise<TranscriptionState> {
  return invoke("transcription_state", {}) as Promise<TranscriptionState>;
}

export function addMeetingGuest(args: { meetingId: string; name: string; email?: string | null; side?: string | null; }): Promise<Person> {
  return invoke("add_meeting_guest", args) as Promise<Person>;
}

export function appendTranscriptSegment(args: { meetingId: string; source: "me" | "them"; atMs: number; text: string; }): Promise<number> {
  return invoke("append_transcript_segment", args) as Promise<number>;
}

export function checkRecapItem(args: { meetingId: string; text: string; done: boolean; }): Promise<null> {
  return invoke("check_recap_item", args) as Promise<null>;
}

export function clearTranscript(args: { meetingId: string; }): Promise<number> {
  return invoke("clear_transcript", args) as Promise<number>;
}

export function createMeeting(args: { nova?: NewMeeting | null; } = {}): Promise<Meeting> {
  return invoke("create_meeting", args) as Promise<Meeting>;
}

export function deleteMeeting(args: { id: string; }): Promise<null> {
  return invoke("delete_meeting", args) as Promise<null>;
}

export function deleteMeetings(args: { ids: string[]; }): Promise<number> {
  return invoke("delete_meetings", args) as Promise<number>;
}

export function findMeetingByEvent(args: { eventId: string; }): Promise<Meeting | null> {
  return invoke("find_meeting_by_event", args) as Promise<Meeting | null>;
}

export function getMeeting(args: { id: string; }): Promise<Meeting | null> {
  return invoke("get_meeting", args) as Promise<Meeting | null>;
}

export function importVtt(args: { meetingId: string; content: string; }): Promise<number> {
  return invoke("import_vtt", args) as Promise<number>;
}

export function joinLiveMeeting(args: { liveMeetingId: string; title?: string | null; projectId?: string | null; meetingTypeId?: string | null; calendarEventId?: string | null; meetingKey?: string | null; }): Promise<Meeting> {
  return invoke("join_live_meeting", args) as Promise<Meeting>;
}

export function listMeetings(args: { cursor?: MeetingCursor | null; filter?: MeetingFilter | null; limit?: number | null; } = {}): Promise<MeetingPage> {
  return invoke("list_meetings", args) as Promise<MeetingPage>;
}

export function listProjects(): Promise<Project[]> {
  return invoke("list_projects", {}) as Promise<Project[]>;
}

export function listTranscript(args: { meetingId: string; }): Promise<TranscriptSegment[]> {
  return invoke("list_transcript", args) as Promise<TranscriptSegment[]>;
}

export function liveMeetings(): Promise<LiveRoom[]> {
  return invoke("live_meetings", {}) as Promise<LiveRoom[]>;
}

export function loadLocalNoteState(args: { meetingId: string; }): Promise<string | null> {
  return invoke("load_local_note_state", args) as Promise<string | null>;
}

export function loadSharedNote(args: { liveMeetingId: string; }): Promise<SharedNoteOpening> {
  return invoke("load_shared_note", args) as Promise<SharedNoteOpening>;
}

export function matchMeetingSpeaker(args: { meetingId: string; personId: string; name: string; label?: string | null; }): Promise<null> {
  return invoke("match_meeting_speaker", args) as Promise<null>;
}

export function meetingAttendance(args: { meetingId: string; }): Promise<Presence[]> {
  return invoke("meeting_attendance", args) as Promise<Presence[]>;
}

export function meetingClassificationHidden(args: { meetingId: string; }): Promise<boolean> {
  return invoke("meeting_classification_hidden", args) as Promise<boolean>;
}

export function meetingCost(args: { meetingId: string; }): Promise<JsonValue> {
  return invoke("meeting_cost", args) as Promise<JsonValue>;
}

export function meetingCounts(): Promise<MeetingCounts> {
  return invoke("meeting_counts", {}) as Promise<MeetingCounts>;
}

export function meetingRecapPreview(args: { meetingId: string; }): Promise<RecapPreview | null> {
  return invoke("meeting_recap_preview", args) as Promise<RecapPreview | null>;
}

export function meetingRoom(args: { meetingId: string; }): Promise<string | null> {
  return invoke("meeting_room", args) as Promise<string | null>;
}

export function meetingSuggestion(args: { meetingId: string; hoje: string; eu?: string | null; }): Promise<MeetingSuggestion[]> {
  return invoke("meeting_suggestion", args) as Promise<MeetingSuggestion[]>;
}

export function meetingSuggestionFeedback(args: { meetingId: string; aceita: boolean; projectId?: string | null; groupId?: string | null; meetingTypeId?: string | null; }): Promise<null> {
  return invoke("meeting_suggestion_feedback", args) as Promise<null>;
}

export function meetingVoices(args: { meetingId: string; }): Promise<MeetingVoices> {
  return invoke("meeting_voices", args) as Promise<MeetingVoices>;
}

export function personProfile(args: { email: string; }): Promise<PersonProfile | null> {
  return invoke("person_profile", args) as Promise<PersonProfile | null>;
}

export function projectCost(args: { projectIds: string[]; }): Promise<number | null> {
  return invoke("project_cost", args) as Promise<number | null>;
}

export function projectStats(args: { projectIds: string[]; }): Promise<ProjectStats> {
  return invoke("project_stats", args) as Promise<ProjectStats>;
}

export function recordingRoom(args: { meetingId: string; }): Promise<string | null> {
  return invoke("recording_room", args) as Promise<string | null>;
}

export function removeMeetingGuest(args: { meetingId: string; personId: string; }): Promise<null> {
  return invoke("remove_meeting_guest", args) as Promise<null>;
}

export function roomPresence(args: { meetingId: string; }): Promise<RoomParticipant[]> {
  return invoke("room_presence", args) as Promise<RoomParticipant[]>;
}

export function saveLocalNoteState(args: { meetingId: string; state: string; }): Promise<null> {
  return invoke("save_local_note_state", args) as Promise<null>;
}

export function saveSharedNote(args: { liveMeetingId: string; update: string; }): Promise<string | null> {
  return invoke("save_shared_note", args) as Promise<string | null>;
}

export function searchDirectory(args: { query: string; }): Promise<DirectoryPerson[]> {
  return invoke("search_directory", args) as Promise<DirectoryPerson[]>;
}

export function searchMeetings(args: { query: string; limit?: number | null; }): Promise<MeetingHit[]> {
  return invoke("search_meetings", args) as Promise<MeetingHit[]>;
}

export function sendNoteUpdate(args: { meetingId: string; update: string; snapshot?: boolean | null; }): Promise<boolean> {
  return invoke("send_note_update", args) as Promise<boolean>;
}

export function sendPresenceUpdate(args: { meetingId: string; state: string; }): Promise<boolean> {
  return invoke("send_presence_update", args) as Promise<boolean>;
}

export function setEnhancedNotes(args: { id: string; text: string; baseAtMs?: number | null; }): Promise<number> {
  return invoke("set_enhanced_notes", args) as Promise<number>;
}

export function setMeetingAttendance(args: { meetingId: string; ids: string[]; }): Promise<null> {
  return invoke("set_meeting_attendance", args) as Promise<null>;
}

export function setMeetingProject(args: { meetingId: string; projectId?: string | null; }): Promise<null> {
  return invoke("set_meeting_project", args) as Promise<null>;
}

export function sharedNoteScreen(args: { meetingId: string; open: boolean; }): Promise<null> {
  return invoke("shared_note_screen", args) as Promise<null>;
}

export function suggestMeetingSpeaker(args: { meetingId: string; personId: string; }): Promise<Record<string, number>> {
  return invoke("suggest_meeting_speaker", args) as Promise<Record<string, number>>;
}

export function syncMeetingWithRoom(args: { meetingId: string; }): Promise<null> {
  return invoke("sync_meeting_with_room", args) as Promise<null>;
}

export function syncRoomsNow(): Promise<null> {
  return invoke("sync_rooms_now", {}) as Promise<null>;
}

export function unwatchSharedNote(): Promise<null> {
  return invoke("unwatch_shared_note", {}) as Promise<null>;
}

export function updateMeeting(args: { id: string; title?: string | null; notes?: string | null; sharedNotes?: string | null; }): Promise<null> {
  return invoke("update_meeting", args) as Promise<null>;
}

export function watchSharedNote(args: { meetingId: string; }): Promise<string | null> {
  return invoke("watch_shared_note", args) as Promise<string | null>;
}

export function closeAtaTemplate(): Promise<null> {
  return invoke("close_ata_template", {}) as Promise<null>;
}

export function deleteAta(args: { ataId: string; }): Promise<null> {
  return invoke("delete_ata", args) as Promise<null>;
}

export function deleteAtaTemplate(args: { templateId: string; }): Promise<null> {
  return invoke("delete_ata_template", args) as Promise<null>;
}

export function generateAta(args: { meetingId: string; templateId: string; }): Promise<null> {
  return invoke("generate_ata", args) as Promise<null>;
}

export function listAtaTemplates(args: { meetingTypeId: string; }): Promise<MinutesTemplate[]> {
  return invoke("list_ata_templates", args) as Promise<MinutesTemplate[]>;
}

export function listAtas(args: { meetingId: string; }): Promise<GeneratedMinutes[]> {
  return invoke("list_atas", args) as Promise<GeneratedMinutes[]>;
}

export function openAta(args: { ataId: string; url: string; name: string; baseHash: string; }): Promise<null> {
  return invoke("open_ata", args) as Promise<null>;
}

export function openAtaTemplate(args: { templateId: string; }): Promise<MinutesTemplate> {
  return invoke("open_ata_template", args) as Promise<MinutesTemplate>;
}

export function renameAtaTemplate(args: { templateId: string; name?: string | null; description?: string | null; }): Promise<MinutesTemplate> {
  return invoke("rename_ata_template", args) as Promise<MinutesTemplate>;
}

export function uploadAtaTemplate(args: { meetingTypeId: string; name: string; description?: string | null; content: string; }): Promise<MinutesTemplate> {
  return invoke("upload_ata_template", args) as Promise<MinutesTemplate>;
}

export function answerTip(args: { id: number; answer: string; }): Promise<null> {
  return invoke("answer_tip", args) as Promise<null>;
}

export function copilotState(): Promise<CopilotState> {
  return invoke("copilot_state", {}) as Promise<CopilotState>;
}

export function enhanceNotes(args: { meetingId: string; }): Promise<null> {
  return invoke("enhance_notes", args) as Promise<null>;
}

export function listTips(args: { meetingId: string; }): Promise<Tip[]> {
  return invoke("list_tips", args) as Promise<Tip[]>;
}

export function meetingRecap(args: { meetingId: string; }): Promise<Recap | null> {
  return invoke("meeting_recap", args) as Promise<Recap | null>;
}

export function setCopilot(args: { on: boolean; }): Promise<CopilotState> {
  return invoke("set_copilot", args) as Promise<CopilotState>;
}

export function askMeeting(args: { meetingId: string; question: string; lousas?: Record<string, string> | null; }): Promise<ChatMessage> {
  return invoke("ask_meeting", args) as Promise<ChatMessage>;
}

export function chatClear(args: { chatId: string; }): Promise<number> {
  return invoke("chat_clear", args) as Promise<number>;
}

export function chatCreate(args: { folderId?: string | null; } = {}): Promise<string> {
  return invoke("chat_create", args) as Promise<string>;
}

export function chatDelete(args: { id: string; }): Promise<null> {
  return invoke("chat_delete", args) as Promise<null>;
}

export function chatFolderCreate(args: { parentId?: string | null; name: string; }): Promise<string> {
  return invoke("chat_folder_create", args) as Promise<string>;
}

export function chatFolderDelete(args: { id: string; }): Promise<null> {
  return invoke("chat_folder_delete", args) as Promise<null>;
}

export function chatFolderMove(args: { id: string; parentId?: string | null; }): Promise<null> {
  return invoke("chat_folder_move", args) as Promise<null>;
}

export function chatFolderRename(args: { id: string; name: string; }): Promise<null> {
  return invoke("chat_folder_rename", args) as Promise<null>;
}

export function chatImage(args: { id: number; }): Promise<string> {
  return invoke("chat_image", args) as Promise<string>;
}

export function chatMessages(args: { chatId: string; }): Promise<StoredChatMessage[]> {
  return invoke("chat_messages", args) as Promise<StoredChatMessage[]>;
}

export function chatMove(args: { id: string; folderId?: string | null; }): Promise<null> {
  return invoke("chat_move", args) as Promise<null>;
}

export function chatReadFile(args: { name: string; data: string; }): Promise<ExtractedText> {
  return invoke("chat_read_file", args) as Promise<ExtractedText>;
}

export function chatRename(args: { id: string; title: string; }): Promise<null> {
  return invoke("chat_rename", args) as Promise<null>;
}

export function chatSearch(args: { text: string; }): Promise<SearchHit[]> {
  return invoke("chat_search", args) as Promise<SearchHit[]>;
}

export function chatSend(args: { chatId: string; text: string; images?: NewImage[] | null; documents?: AttachedDocument[] | null; search?: string[] | null; }): Promise<StoredChatMessage> {
  return invoke("chat_send", args) as Promise<StoredChatMessage>;
}

export function chatTree(): Promise<ChatsTree> {
  return invoke("chat_tree", {}) as Promise<ChatsTree>;
}

export function clearMessages(args: { meetingId: string; }): Promise<number> {
  return invoke("clear_messages", args) as Promise<number>;
}

export function listMessages(args: { meetingId: string; }): Promise<ChatMessage[]> {
  return invoke("list_messages", args) as Promise<ChatMessage[]>;
}

export function meetingBoardsIndex(): Promise<MeetingBoard[]> {
  return invoke("meeting_boards_index", {}) as Promise<MeetingBoard[]>;
}

export function meetingNotesIndex(): Promise<NoteSummary[]> {
  return invoke("meeting_notes_index", {}) as Promise<NoteSummary[]>;
}

export function notebookCreateFolder(args: { parentId?: string | null; name: string; }): Promise<string> {
  return invoke("notebook_create_folder", args) as Promise<string>;
}

export function notebookCreateNote(args: { folderId?: string | null; title?: string | null; } = {}): Promise<string> {
  return invoke("notebook_create_note", args) as Promise<string>;
}

export function notebookDeleteFolder(args: { id: string; }): Promise<null> {
  return invoke("notebook_delete_folder", args) as Promise<null>;
}

export function notebookDeleteNote(args: { id: string; }): Promise<null> {
  return invoke("notebook_delete_note", args) as Promise<null>;
}

export function notebookGet(args: { id: string; }): Promise<NotebookNote> {
  return invoke("notebook_get", args) as Promise<NotebookNote>;
}

export function notebookMoveFolder(args: { id: string; parentId?: string | null; }): Promise<null> {
  return invoke("notebook_move_folder", args) as Promise<null>;
}

export function notebookMoveNote(args: { id: string; folderId?: string | null; }): Promise<null> {
  return invoke("notebook_move_note", args) as Promise<null>;
}

export function notebookRenameFolder(args: { id: string; name: string; }): Promise<null> {
  return invoke("notebook_rename_folder", args) as Promise<null>;
}

export function notebookRenameNote(args: { id: string; title: string; }): Promise<null> {
  return invoke("notebook_rename_note", args) as Promise<null>;
}

export function notebookSaveBody(args: { id: string; body: string; }): Promise<null> {
  return invoke("notebook_save_body", args) as Promise<null>;
}

export function notebookSearch(args: { text: string; }): Promise<SearchHit[]> {
  return invoke("notebook_search", args) as Promise<SearchHit[]>;
}

export function notebookTree(): Promise<NotesTree> {
  return invoke("notebook_tree", {}) as Promise<NotesTree>;
}

export function backupCreate(): Promise<BackupEntry[]> {
  return invoke("backup_create", {}) as Promise<BackupEntry[]>;
}

export function backupList(): Promise<BackupEntry[]> {
  return invoke("backup_list", {}) as Promise<BackupEntry[]>;
}

export function backupRestore(args: { id: string; }): Promise<null> {
  return invoke("backup_restore", args) as Promise<null>;
}

export function boardApi(args: { method: string; path: string; body?: JsonValue | null; }): Promise<Sent<BoardReply>> {
  return invoke("board_api", args) as Promise<Sent<BoardReply>>;
}

export function boardFileDelete(args: { boardId: string; fileId: string; }): Promise<null> {
  return invoke("board_file_delete", args) as Promise<null>;
}

export function boardFileGet(args: { boardId: string; fileId: string; }): Promise<ImageFile | null> {
  return invoke("board_file_get", args) as Promise<ImageFile | null>;
}

export function boardFilePut(args: { boardId: string; fileId: string; dataUrl: string; }): Promise<null> {
  return invoke("board_file_put", args) as Promise<null>;
}

export function boardFolderCreate(args: { parentId?: string | null; name: string; }): Promise<string> {
  return invoke("board_folder_create", args) as Promise<string>;
}

export function boardFolderDelete(args: { id: string; }): Promise<null> {
  return invoke("board_folder_delete", args) as Promise<null>;
}

export function boardFolderMove(args: { id: string; parentId?: string | null; }): Promise<null> {
  return invoke("board_folder_move", args) as Promise<null>;
}

export function boardFolderRename(args: { id: string; name: string; }): Promise<null> {
  return invoke("board_folder_rename", args) as Promise<null>;
}

export function boardFolders(): Promise<BoardFolders> {
  return invoke("board_folders", {}) as Promise<BoardFolders>;
}

export function boardLiveJoin(args: { boardId: string; }): Promise<null> {
  return invoke("board_live_join", args) as Promise<null>;
}

export function boardLiveLeave(args: { boardId: string; }): Promise<null> {
  return invoke("board_live_leave", args) as Promise<null>;
}

export function boardLivePresence(args: { boardId: string; state: string; }): Promise<boolean> {
  return invoke("board_live_presence", args) as Promise<boolean>;
}

export function boardLiveSend(args: { boardId: string; update: string; snapshot?: boolean | null; }): Promise<boolean> {
  return invoke("board_live_send", args) as Promise<boolean>;
}

export function boardMove(args: { boardId: string; folderId?: string | null; }): Promise<null> {
  return invoke("board_move", args) as Promise<null>;
}

export function kanbanGet(args: { id: string; }): Promise<string | null> {
  return invoke("kanban_get", args) as Promise<string | null>;
}

export function kanbanSave(args: { id: string; state: string; }): Promise<null> {
  return invoke("kanban_save", args) as Promise<null>;
}

export function meetingLousaFileDelete(args: { meetingId: string; fileId: string; }): Promise<null> {
  return invoke("meeting_lousa_file_delete", args) as Promise<null>;
}

export function meetingLousaFileGet(args: { meetingId: string; fileId: string; }): Promise<ImageFile | null> {
  return invoke("meeting_lousa_file_get", args) as Promise<ImageFile | null>;
}

export function meetingLousaFilePut(args: { meetingId: string; fileId: string; dataUrl: string; }): Promise<null> {
  return invoke("meeting_lousa_file_put", args) as Promise<null>;
}

export function viewerClose(args: { id?: number | null; } = {}): Promise<null> {
  return invoke("viewer_close", args) as Promise<null>;
}

export function viewerMove(args: { area: Area; }): Promise<null> {
  return invoke("viewer_move", args) as Promise<null>;
}

export function viewerOpen(args: { url: string; area: Area; }): Promise<number> {
  return invoke("viewer_open", args) as Promise<number>;
}

export function whiteboardFileDelete(args: { id: string; fileId: string; }): Promise<null> {
  return invoke("whiteboard_file_delete", args) as Promise<null>;
}

export function whiteboardFileGet(args: { id: string; fileId: string; }): Promise<ImageFile | null> {
  return invoke("whiteboard_file_get", args) as Promise<ImageFile | null>;
}

export function whiteboardFileList(args: { id: string; }): Promise<string[]> {
  return invoke("whiteboard_file_list", args) as Promise<string[]>;
}

export function whiteboardFilePut(args: { id: string; fileId: string; dataUrl: string; }): Promise<null> {
  return invoke("whiteboard_file_put", args) as Promise<null>;
}

export function whiteboardGet(args: { id: string; }): Promise<string | null> {
  return invoke("whiteboard_get", args) as Promise<string | null>;
}

export function whiteboardSave(args: { id: string; elements: string; }): Promise<null> {
  return invoke("whiteboard_save", args) as Promise<null>;
}

export function whiteboardSnapshotSave(args: { id: string; ownerKind: string; ownerId: string; text: string; image?: string | null; }): Promise<null> {
  return invoke("whiteboard_snapshot_save", args) as Promise<null>;
}

export function pluginAgentes(args: { id: string; categoria: string; }): Promise<Sent<Agents>> {
  return invoke("plugin_agentes", args) as Promise<Sent<Agents>>;
}

export function pluginAnotacaoLer(args: { id: string; nota: string; }): Promise<PluginNote | null> {
  return invoke("plugin_anotacao_ler", args) as Promise<PluginNote | null>;
}

export function pluginAnotacaoSalvar(args: { id: string; nota?: string | null; pasta: string[]; titulo: string; texto: string; }): Promise<string> {
  return invoke("plugin_anotacao_salvar", args) as Promise<string>;
}

export function pluginAnotacoesConceder(args: { id: string; notas: string[]; }): Promise<PluginNoteGrant[]> {
  return invoke("plugin_anotacoes_conceder", args) as Promise<PluginNoteGrant[]>;
}

export function pluginApi(args: { id: string; method: string; path: string; body?: JsonValue | null; }): Promise<PluginApiReply> {
  return invoke("plugin_api", args) as Promise<PluginApiReply>;
}

export function pluginArquivoSalvar(args: { nome: string; conteudo: string; base64?: boolean | null; }): Promise<boolean> {
  return invoke("plugin_arquivo_salvar", args) as Promise<boolean>;
}

export function pluginDadosApagar(args: { id: string; chave: string; }): Promise<null> {
  return invoke("plugin_dados_apagar", args) as Promise<null>;
}

export function pluginDadosGravar(args: { id: string; chave: string; valor: JsonValue; }): Promise<null> {
  return invoke("plugin_dados_gravar", args) as Promise<null>;
}

export function pluginDadosLer(args: { id: string; chave: string; }): Promise<JsonValue | null> {
  return invoke("plugin_dados_ler", args) as Promise<JsonValue | null>;
}

export function pluginDadosListar(args: { id: string; prefixo?: string | null; }): Promise<string[]> {
  return invoke("plugin_dados_listar", args) as Promise<string[]>;
}

export function pluginIaAbrir(args: { id: string; dono: string; pedido: PluginAiRequest; }): Promise<string> {
  return invoke("plugin_ia_abrir", args) as Promise<string>;
}

export function pluginIaParar(args: { dono: string; canal: string; }): Promise<null> {
  return invoke("plugin_ia_parar", args) as Promise<null>;
}

export function pluginIaPararTodas(args: { dono: string; }): Promise<null> {
  return invoke("plugin_ia_parar_todas", args) as Promise<null>;
}

export function pluginManifest(args: { id: string; url: string; }): Promise<PluginManifest> {
  return invoke("plugin_manifest", args) as Promise<PluginManifest>;
}

export function pluginMotorAbrir(args: { id: string; url: string; dono: string; sessao?: string | null; args?: string[] | null; env?: Record<string, string> | null; }): Promise<string> {
  return invoke("plugin_motor_abrir", args) as Promise<string>;
}

export function pluginMotorEnviar(args: { dono: string; canal: string; linha: string; }): Promise<null> {
  return invoke("plugin_motor_enviar", args) as Promise<null>;
}

export function pluginMotorFechar(args: { dono: string; canal: string; }): Promise<null> {
  return invoke("plugin_motor_fechar", args) as Promise<null>;
}

export function pluginMotorFecharTodos(args: { dono: string; }): Promise<null> {
  return invoke("plugin_motor_fechar_todos", args) as Promise<null>;
}

export function pluginOpenLink(args: { url: string; }): Promise<null> {
  return invoke("plugin_open_link", args) as Promise<null>;
}

export function pluginsList(): Promise<Plugin[] | null> {
  return invoke("plugins_list", {}) as Promise<Plugin[] | null>;
}

// ---- the window shell's services ("plugin:<service>|<command>") ----

export const services = {
  app: {
    identifier(): Promise<string> {
      return invoke("plugin:app|identifier", {}) as Promise<string>;
    },
    name(): Promise<string> {
      return invoke("plugin:app|name", {}) as Promise<string>;
    },
    version(): Promise<string> {
      return invoke("plugin:app|version", {}) as Promise<string>;
    },
  },
  event: {
    emit(args: { event: string; payload?: JsonValue | null; }): Promise<null> {
      return invoke("plugin:event|emit", args) as Promise<null>;
    },
    emitTo(args: { target: WindowTarget; event: string; payload?: JsonValue | null; }): Promise<null> {
      return invoke("plugin:event|emit_to", args) as Promise<null>;
    },
    listen(args: { event: string; }): Promise<null> {
      return invoke("plugin:event|listen", args) as Promise<null>;
    },
    unlisten(args: { event: string; }): Promise<null> {
      return invoke("plugin:event|unlisten", args) as Promise<null>;
    },
  },
  notification: {
    checkPermissions(): Promise<string> {
      return invoke("plugin:notification|check_permissions", {}) as Promise<string>;
    },
    isPermissionGranted(): Promise<boolean> {
      return invoke("plugin:notification|is_permission_granted", {}) as Promise<boolean>;
    },
    permissionState(): Promise<string> {
      return invoke("plugin:notification|permission_state", {}) as Promise<string>;
    },
    requestPermission(): Promise<string> {
      return invoke("plugin:notification|request_permission", {}) as Promise<string>;
    },
  },
  process: {
    restart(): Promise<null> {
      return invoke("plugin:process|restart", {}) as Promise<null>;
    },
  },
  updater: {
    check(): Promise<JsonValue> {
      return invoke("plugin:updater|check", {}) as Promise<JsonValue>;
    },
    downloadAndInstall(args: { version?: string | null; } = {}): Promise<null> {
      return invoke("plugin:updater|download_and_install", args) as Promise<null>;
    },
  },
  webview: {
    setWebviewZoom(args: { value: number; }): Promise<null> {
      return invoke("plugin:webview|set_webview_zoom", args) as Promise<null>;
    },
  },
  window: {
    availableMonitors(): Promise<Monitor[]> {
      return invoke("plugin:window|available_monitors", {}) as Promise<Monitor[]>;
    },
    close(): Promise<null> {
      return invoke("plugin:window|close", {}) as Promise<null>;
    },
    currentMonitor(): Promise<Monitor | null> {
      return invoke("plugin:window|current_monitor", {}) as Promise<Monitor | null>;
    },
    cursorPosition(): Promise<Point> {
      return invoke("plugin:window|cursor_position", {}) as Promise<Point>;
    },
    innerPosition(): Promise<Point> {
      return invoke("plugin:window|inner_position", {}) as Promise<Point>;
    },
    innerSize(): Promise<Extent> {
      return invoke("plugin:window|inner_size", {}) as Promise<Extent>;
    },
    internalToggleMaximize(): Promise<null> {
      return invoke("plugin:window|internal_toggle_maximize", {}) as Promise<null>;
    },
    isFocused(): Promise<boolean> {
      return invoke("plugin:window|is_focused", {}) as Promise<boolean>;
    },
    isMaximized(): Promise<boolean> {
      return invoke("plugin:window|is_maximized", {}) as Promise<boolean>;
    },
    isMinimized(): Promise<boolean> {
      return invoke("plugin:window|is_minimized", {}) as Promise<boolean>;
    },
    isVisible(): Promise<boolean> {
      return invoke("plugin:window|is_visible", {}) as Promise<boolean>;
    },
    minimize(): Promise<null> {
      return invoke("plugin:window|minimize", {}) as Promise<null>;
    },
    outerPosition(): Promise<Point> {
      return invoke("plugin:window|outer_position", {}) as Promise<Point>;
    },
    outerSize(): Promise<Extent> {
      return invoke("plugin:window|outer_size", {}) as Promise<Extent>;
    },
    primaryMonitor(): Promise<Monitor | null> {
      return invoke("plugin:window|primary_monitor", {}) as Promise<Monitor | null>;
    },
    scaleFactor(): Promise<number> {
      return invoke("plugin:window|scale_factor", {}) as Promise<number>;
    },
    startDragging(): Promise<null> {
      return invoke("plugin:window|start_dragging", {}) as Promise<null>;
    },
    title(): Promise<string> {
      return invoke("plugin:window|title", {}) as Promise<string>;
    },
    toggleMaximize(): Promise<null> {
      return invoke("plugin:window|toggle_maximize", {}) as Promise<null>;
    },
  },
} as const;

export const commandNames = [
  "app_version",
  "buddy_cursor",
  "buddy_enabled",
  "buddy_recording",
  "buddy_set_enabled",
  "copilot_toasts_size",
  "invite_accept",
  "invite_size",
  "notification_responses",
  "notifications_categories",
  "notifications_native",
  "notifications_remove",
  "notifications_show",
  "open_link",
  "open_manual_download",
  "overlay_restore",
  "add_group_members",
  "create_group",
  "create_meeting_type",
  "current_session",
  "delete_group",
  "delete_meeting_type",
  "fetch_meeting",
  "get_group",
  "group_meetings",
  "import_meeting",
  "list_groups",
  "list_meeting_types",
  "list_upcoming_meetings",
  "login_microsoft",
  "logout",
  "project_meetings",
  "remove_group_member",
  "set_meeting_group",
  "set_meeting_type",
  "sync_groups",
  "sync_meeting_types",
  "sync_workspace",
  "unfiled_meetings",
  "update_group",
  "update_meeting_type",
  "whoami",
  "chat_dictation_start",
  "chat_dictation_stop",
  "get_audio_settings",
  "list_audio_devices",
  "ongoing_call",
  "open_microphone_settings",
  "recording_question",
  "recording_question_answer",
  "restart_app",
  "set_audio_settings",
  "start_audio_monitor",
  "start_transcription",
  "stop_audio_monitor",
  "stop_transcription",
  "transcription_state",
  "add_meeting_guest",
  "append_transcript_segment",
  "check_recap_item",
  "clear_transcript",
  "create_meeting",
  "delete_meeting",
  "delete_meetings",
  "find_meeting_by_event",
  "get_meeting",
  "import_vtt",
  "join_live_meeting",
  "list_meetings",
  "list_projects",
  "list_transcript",
  "live_meetings",
  "load_local_note_state",
  "load_shared_note",
  "match_meeting_speaker",
  "meeting_attendance",
  "meeting_classification_hidden",
  "meeting_cost",
  "meeting_counts",
  "meeting_recap_preview",
  "meeting_room",
  "meeting_suggestion",
  "meeting_suggestion_feedback",
  "meeting_voices",
  "person_profile",
  "project_cost",
  "project_stats",
  "recording_room",
  "remove_meeting_guest",
  "room_presence",
  "save_local_note_state",
  "save_shared_note",
  "search_directory",
  "search_meetings",
  "send_note_update",
  "send_presence_update",
  "set_enhanced_notes",
  "set_meeting_attendance",
  "set_meeting_project",
  "shared_note_screen",
  "suggest_meeting_speaker",
  "sync_meeting_with_room",
  "sync_rooms_now",
  "unwatch_shared_note",
  "update_meeting",
  "watch_shared_note",
  "close_ata_template",
  "delete_ata",
  "delete_ata_template",
  "generate_ata",
  "list_ata_templates",
  "list_atas",
  "open_ata",
  "open_ata_template",
  "rename_ata_template",
  "upload_ata_template",
  "answer_tip",
  "copilot_state",
  "enhance_notes",
  "list_tips",
  "meeting_recap",
  "set_copilot",
  "ask_meeting",
  "chat_clear",
  "chat_create",
  "chat_delete",
  "chat_folder_create",
  "chat_folder_delete",
  "chat_folder_move",
  "chat_folder_rename",
  "chat_image",
  "chat_messages",
  "chat_move",
  "chat_read_file",
  "chat_rename",
  "chat_search",
  "chat_send",
  "chat_tree",
  "clear_messages",
  "list_messages",
  "meeting_boards_index",
  "meeting_notes_index",
  "notebook_create_folder",
  "notebook_create_note",
  "notebook_delete_folder",
  "notebook_delete_note",
  "notebook_get",
  "notebook_move_folder",
  "notebook_move_note",
  "notebook_rename_folder",
  "notebook_rename_note",
  "notebook_save_body",
  "notebook_search",
  "notebook_tree",
  "backup_create",
  "backup_list",
  "backup_restore",
  "board_api",
  "board_file_delete",
  "board_file_get",
  "board_file_put",
  "board_folder_create",
  "board_folder_delete",
  "board_folder_move",
  "board_folder_rename",
  "board_folders",
  "board_live_join",
  "board_live_leave",
  "board_live_presence",
  "board_live_send",
  "board_move",
  "kanban_get",
  "kanban_save",
  "meeting_lousa_file_delete",
  "meeting_lousa_file_get",
  "meeting_lousa_file_put",
  "viewer_close",
  "viewer_move",
  "viewer_open",
  "whiteboard_file_delete",
  "whiteboard_file_get",
  "whiteboard_file_list",
  "whiteboard_file_put",
  "whiteboard_get",
  "whiteboard_save",
  "whiteboard_snapshot_save",
  "plugin_agentes",
  "plugin_anotacao_ler",
  "plugin_anotacao_salvar",
  "plugin_anotacoes_conceder",
  "plugin_api",
  "plugin_arquivo_salvar",
  "plugin_dados_apagar",
  "plugin_dados_gravar",
  "plugin_dados_ler",
  "plugin_dados_listar",
  "plugin_ia_abrir",
  "plugin_ia_parar",
  "plugin_ia_parar_todas",
  "plugin_manifest",
  "plugin_motor_abrir",
  "plugin_motor_enviar",
  "plugin_motor_fechar",
  "plugin_motor_fechar_todos",
  "plugin_open_link",
  "plugins_list",
] as const;
export type CommandName = (typeof commandNames)[number];

// ---- events ----

export type EventPayloads = {
  "ask:delta": AiText;
  "ask:done": ChatMessage;
  "ask:failed": AiFailure;
  "ask:phase": AiPhase;
  "ata:geracao": JsonValue;
  "ata:template": MinutesTemplateNotice;
  "audio:channel-down": AudioChannelDown;
  "audio:level": AudioLevel;
  "auth:session-expired": null;
  "board:closed": string;
  "board:compact": string;
  "board:presence": BoardRoomUpdate;
  "board:update": BoardRoomUpdate;
  "boards:folders-changed": null;
  "buddy:recording": boolean;
  "call:ongoing": OngoingCall | null;
  "chat:delta": ChatDelta;
  "chat:dictation": DictationEvent;
  "chat:done": StoredChatMessage;
  "chat:failed": ChatFailure;
  "chat:phase": ChatPhase;
  "chats:changed": null;
  "copilot:abrir-trecho": TipMoment;
  "copilot:state": CopilotState;
  "copilot:tip": Tip;
  "copilot:tips-synced": string;
  "enhance:delta": AiText;
  "enhance:done": AiText;
  "enhance:failed": AiFailure;
  "enhance:phase": AiPhase;
  "live:note": RoomUpdate;
  "live:noteCompact": string;
  "live:noteRoomClosed": string;
  "live:open": string;
  "live:presence": RoomUpdate;
  "live:recap": string;
  "live:source": LiveSource;
  "meeting:transcript-synced": TranscriptSynced;
  "meeting:voices": string;
  "meetings:changed": null;
  "meetings:deleted": MeetingDeleted;
  "notebook:changed": null;
  "notification:response": null;
  "plugin-ia": PluginAiNotice;
  "plugin-motor": PluginEngineNotice;
  "recording:question": RecordingQuestion | null;
  "transcription:cleared": TranscriptionCleared;
  "transcription:failed": TranscriptionFailed;
  "transcription:reconnected": string;
  "transcription:resumed": string;
  "transcription:segment": LiveSegment;
  "transcription:state": TranscriptionState;
  "updater:progress": { event: "Started"; data: { contentLength: number } } | { event: "Progress"; data: { chunkLength: number } } | { event: "Finished" };
  "visualizador:falhou": ViewerLoadFailed;
  "visualizador:fechou": number;
  "window:moved": WindowPosition;
};
export type EventName = keyof EventPayloads;
export const eventNames = [
  "ask:delta",
  "ask:done",
  "ask:failed",
  "ask:phase",
  "ata:geracao",
  "ata:template",
  "audio:channel-down",
  "audio:level",
  "auth:session-expired",
  "board:closed",
  "board:compact",
  "board:presence",
  "board:update",
  "boards:folders-changed",
  "buddy:recording",
  "call:ongoing",
  "chat:delta",
  "chat:dictation",
  "chat:done",
  "chat:failed",
  "chat:phase",
  "chats:changed",
  "copilot:abrir-trecho",
  "copilot:state",
  "copilot:tip",
  "copilot:tips-synced",
  "enhance:delta",
  "enhance:done",
  "enhance:failed",
  "enhance:phase",
  "live:note",
  "live:noteCompact",
  "live:noteRoomClosed",
  "live:open",
  "live:presence",
  "live:recap",
  "live:source",
  "meeting:transcript-synced",
  "meeting:voices",
  "meetings:changed",
  "meetings:deleted",
  "notebook:changed",
  "notification:response",
  "plugin-ia",
  "plugin-motor",
  "recording:question",
  "transcription:cleared",
  "transcription:failed",
  "transcription:reconnected",
  "transcription:resumed",
  "transcription:segment",
  "transcription:state",
  "updater:progress",
  "visualizador:falhou",
  "visualizador:fechou",
  "window:moved",
] as const satisfies readonly EventName[];
