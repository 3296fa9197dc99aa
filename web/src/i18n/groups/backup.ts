import type { TextGroup } from "../types";

// The backup card of the header.
const backup: TextGroup = {
  en: {
    title: "Backup",
    intro: "Your notes, whiteboards, chat conversations and plugin data on this computer.",
    now: "Back up now",
    running: "Backing up…",
    loading: "Loading backups…",
    empty: "No backups yet.",
    saved: "Saved backups",
    restore: "Restore",
    created: "Backup made.",
    restored: "Backup restored.",
    sizeKb: "{{n}} KB",
    sizeMb: "{{n}} MB",
    encrypted:
      "Backups are encrypted on this computer before they leave. The server keeps the 3 most recent, under {{email}}.",
    encryptedNoEmail:
      "Backups are encrypted on this computer before they leave. The server keeps the 3 most recent, under your e-mail.",
    confirmTitle: "Restore this backup?",
    confirmBody:
      "Everything on this computer in notes, whiteboards, chat and plugin data is replaced by the backup of {{data}}. What is not in it is lost.",
    errors: {
      unknown: "The backup did not work. Try again.",
      network: "No connection to the server. Check the internet and try again.",
      unauthorized: "Your session has expired. Sign in again.",
      backup_unreadable: "This backup could not be read on this computer.",
      backup_upload: "The storage refused the backup. Try again in a moment.",
      backup_outdated: "The server does not keep backups yet.",
      "backup_nao_encontrado": "This backup is no longer on the server.",
      "backup_grande_demais": "The backup is larger than the server accepts.",
      "armazenamento_indisponivel": "The server's storage is unavailable. Try again later.",
      "config_incompleta": "Backups are not set up on the server yet.",
    },
  },
  pt: {
    title: "Backup",
    intro: "Suas anotações, lousas, conversas do chat e dados dos plugins neste computador.",
    now: "Fazer backup agora",
    running: "Fazendo backup…",
    loading: "Carregando os backups…",
    empty: "Nenhum backup ainda.",
    saved: "Backups guardados",
    restore: "Restaurar",
    created: "Backup feito.",
    restored: "Backup restaurado.",
    sizeKb: "{{n}} KB",
    sizeMb: "{{n}} MB",
    encrypted:
      "Os backups são cifrados neste computador antes de sair. O servidor guarda os 3 mais recentes, em {{email}}.",
    encryptedNoEmail:
      "Os backups são cifrados neste computador antes de sair. O servidor guarda os 3 mais recentes, no seu e-mail.",
    confirmTitle: "Restaurar este backup?",
    confirmBody:
      "Tudo o que está neste computador em anotações, lousas, chat e dados dos plugins é trocado pelo backup de {{data}}. O que não estiver nele se perde.",
    errors: {
      unknown: "O backup não deu certo. Tente de novo.",
      network: "Sem conexão com o servidor. Confira a internet e tente de novo.",
      unauthorized: "Sua sessão expirou. Entre de novo.",
      backup_unreadable: "Este backup não pôde ser lido neste computador.",
      backup_upload: "O armazenamento recusou o backup. Tente de novo daqui a pouco.",
      backup_outdated: "O servidor ainda não guarda backups.",
      "backup_nao_encontrado": "Este backup não está mais no servidor.",
      "backup_grande_demais": "O backup é maior do que o servidor aceita.",
      "armazenamento_indisponivel": "O armazenamento do servidor está fora do ar. Tente mais tarde.",
      "config_incompleta": "Os backups ainda não foram configurados no servidor.",
    },
  },
};

export default backup;
