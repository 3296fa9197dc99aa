import type { TextGroup } from "../types";

const shell: TextGroup = {
  en: {
    account: "Account",
    collapseSidebar: "Collapse sidebar",
    expandSidebar: "Expand sidebar",
    backendOk: "Server recognised you",
    backendFail: "Server didn't respond",
    signOutRecordingTitle: "Sign out while recording?",
    signOutRecordingBody:
      "This computer is recording a meeting. Signing out stops its recording first. Anyone still in the room keeps recording as usual.",
    online: "Connected",
    offline: "Offline",
    connecting: "Connecting…",
    resizeSidebar: "Drag to resize, double-click to reset",
    modules: "Modules",
    recordingNow: "Recording now. It keeps going while you use another module.",
    moduleInfo: {
      meetings:
        "Record, transcribe and take notes in your meetings. Organized by client, project and group, and shared with whoever took part.",
      notes: "Your own notes, in folders your way. They stay on this machine and nobody else sees them.",
      chat: "Talk to the ZEL AI and keep your chats organized in folders.",
      boards:
        "Kanbans and whiteboards to build together, in real time. They live on the server, and whoever you invite sees and edits with you.",
    },
    unreadNotices_one: "1 unread notice",
    unreadNotices_other: "{{count}} unread notices",
    notReady: "This part of ZEL is not in this version yet.",
  },
  pt: {
    account: "Conta",
    collapseSidebar: "Recolher barra lateral",
    expandSidebar: "Expandir barra lateral",
    backendOk: "Servidor reconheceu você",
    backendFail: "Servidor não respondeu",
    signOutRecordingTitle: "Sair durante a gravação?",
    signOutRecordingBody:
      "Esta máquina está gravando uma reunião. Ao sair, a gravação dela para antes. Quem continua na sala segue gravando normalmente.",
    online: "Conectado",
    offline: "Sem conexão",
    connecting: "Conectando…",
    resizeSidebar: "Arraste para mudar a largura, dois cliques para o padrão",
    modules: "Módulos",
    recordingNow: "Gravando agora. A gravação continua enquanto você usa outro módulo.",
    moduleInfo: {
      meetings:
        "Grave, transcreva e anote suas reuniões. Ficam organizadas por cliente, projeto e grupo, e quem participou vê junto.",
      notes: "Suas notas, em pastas do seu jeito. Ficam só nesta máquina e ninguém mais vê.",
      chat: "Converse com a IA do ZEL e organize as conversas em pastas.",
      boards:
        "Kanbans e lousas para montar junto, em tempo real. Ficam no servidor, e quem você convidar vê e edita com você.",
    },
    unreadNotices_one: "1 aviso não lido",
    unreadNotices_other: "{{count}} avisos não lidos",
    notReady: "Esta parte do ZEL ainda não está nesta versão.",
  },
};

export default shell;
