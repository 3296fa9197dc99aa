import type { TextGroup } from "../types";

// The audio card of the header and the level meters.
const audio: TextGroup = {
  en: {
    title: "Audio",
    subtitle: "Check that ZEL is picking up sound before the meeting starts.",
    microphone: "Microphone",
    systemAudio: "System audio",
    systemAudioHint: "Pick the output the meeting plays on — loopback captures from that device, and only that one.",
    systemAudioUnavailable:
      "System audio requires macOS 14.2 or later. Update macOS in System Settings > General > Software Update to enable it.",
    systemDefault: "System default",
    level: "Capture level",
    silentTitle: "Nothing is coming through the microphone",
    silentBody: "The microphone may be muted, its volume at zero, or the selected device isn’t the one in use.",
    silentBodyMac:
      "The microphone may be muted, or macOS is blocking access. If you granted permission while ZEL was open, it only takes effect after restarting the app — macOS does not apply the change to a process that was already running.",
    openSettings: "Open privacy settings",
    restart: "Restart ZEL",
    receiving: "receiving sound",
    noSignal: "no signal",
    errors: {
      no_input: "No microphone found on this computer.",
      no_output: "No audio output found.",
      open: "Couldn’t open the audio device.",
      system_audio_unsupported: "System audio isn’t supported on this platform.",
      open_settings: "Couldn’t open system settings.",
      storage_query: "Couldn’t save the preference.",
      unknown: "Something went wrong with audio.",
    },
  },
  pt: {
    title: "Áudio",
    subtitle: "Confira se o ZEL está captando antes da reunião começar.",
    microphone: "Microfone",
    systemAudio: "Áudio do sistema",
    systemAudioHint: "Escolha a saída onde a reunião toca — o loopback capta desse dispositivo, e só dele.",
    systemAudioUnavailable:
      "Áudio do sistema exige macOS 14.2 ou mais recente. Atualize o macOS em Ajustes > Geral > Atualização de Software para ativar.",
    systemDefault: "Padrão do sistema",
    level: "Nível de captação",
    silentTitle: "Nada está chegando pelo microfone",
    silentBody: "O microfone pode estar mudo, com o volume no zero, ou o dispositivo escolhido não é o que está em uso.",
    silentBodyMac:
      "O microfone pode estar mudo, ou o macOS está bloqueando o acesso. Se você já concedeu a permissão com o ZEL aberto, ela só passa a valer depois de reiniciar o app — o macOS não aplica a mudança a um processo que já estava rodando.",
    openSettings: "Abrir ajustes de privacidade",
    restart: "Reiniciar o ZEL",
    receiving: "recebendo som",
    noSignal: "sem sinal",
    errors: {
      no_input: "Nenhum microfone encontrado neste computador.",
      no_output: "Nenhuma saída de áudio encontrada.",
      open: "Não deu para abrir o dispositivo de áudio.",
      system_audio_unsupported: "Áudio do sistema não é suportado nesta plataforma.",
      open_settings: "Não deu para abrir os ajustes do sistema.",
      storage_query: "Não deu para salvar a preferência.",
      unknown: "Algo deu errado com o áudio.",
    },
  },
};

export default audio;
