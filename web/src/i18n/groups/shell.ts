import type { TextGroup } from "../types";

const shell: TextGroup = {
  en: {
    account: "Account",
    collapseSidebar: "Collapse sidebar",
    expandSidebar: "Expand sidebar",
    backendOk: "Server recognized you",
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
      notes: "Your own notes, in folders your way. They stay on this machine: only you see them, and the AI may read them when you chat.",
      chat: "Talk to the ZEL AI and keep your chats organized in folders.",
      boards:
        "Kanbans and whiteboards to build together, in real time. They live on the server, and whoever you invite sees and edits with you.",
    },
    unreadNotices_one: "1 unread notice",
    unreadNotices_other: "{{count}} unread notices",
    openMeetingTypes: "Open meeting types",
    openMeetings: "Go to meetings",
    minimize: "Minimize",
    maximize: "Maximize",
    offlineBanner: "Offline: the server isn't responding. ZEL keeps trying in the background.",
    crashTitle: "Something broke on this screen",
    crashBody: "Reloading usually fixes it. If it happens again, it's a bug: the details are in the log.",
    reload: "Reload",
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
      notes: "Suas notas, em pastas do seu jeito. Ficam guardadas nesta máquina: só você vê, e a IA pode lê-las quando você conversa no chat.",
      chat: "Converse com a IA do ZEL e organize as conversas em pastas.",
      boards:
        "Kanbans e lousas para montar junto, em tempo real. Ficam no servidor, e quem você convidar vê e edita com você.",
    },
    unreadNotices_one: "1 aviso não lido",
    unreadNotices_other: "{{count}} avisos não lidos",
    openMeetingTypes: "Abrir os tipos de reunião",
    openMeetings: "Ir para as reuniões",
    minimize: "Minimizar",
    maximize: "Maximizar",
    offlineBanner: "Sem conexão: o servidor não está respondendo. O ZEL continua tentando.",
    crashTitle: "Algo quebrou nesta tela",
    crashBody: "Recarregar costuma resolver. Se voltar, é bug de verdade: os detalhes ficam no log.",
    reload: "Recarregar",
  },
};

export default shell;
