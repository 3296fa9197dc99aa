import type { TextGroup } from "../types";

// Texts of the sign-in screen.
const login: TextGroup = {
  en: {
    welcome: "Welcome to ZEL",
    subtitle: "Choose your <0>work account</0> to get started.",
    signInMicrosoft: "Sign in with Microsoft",
    connecting: "Connecting…",
    expired: "Your session expired. Please sign in again.",
    domainNote: "Access is limited to {{domain}} accounts.",
    errors: {
      config: "Couldn't reach the ZEL server. Check your connection.",
      not_configured: "The server isn't set up for sign-in yet. Contact IT.",
      browser: "Couldn't open the browser to finish signing in.",
      callback: "Sign-in never came back from the browser. Try again.",
      denied: "Sign-in canceled.",
      state_mismatch: "The sign-in response didn't match. For your safety, try again.",
      token_exchange: "Microsoft rejected this sign-in. Try again.",
      refresh: "Couldn't renew your session. Please sign in again.",
      session_expired: "Your session expired. Please sign in again.",
      id_token: "Microsoft didn't return your identity. Try again.",
      domain_not_allowed: "That's not a Velmora account. Use your {{domain}} email.",
      network: "No connection to the ZEL server.",
      keychain: "Couldn't store your session securely on this computer.",
      backend: "The ZEL server didn't accept your identity.",
      unknown: "Something went wrong signing in. Try again.",
    },
  },
  pt: {
    welcome: "Bem-vindo ao ZEL",
    subtitle: "Entre com a sua <0>conta corporativa</0> para começar.",
    signInMicrosoft: "Entrar com a Microsoft",
    connecting: "Conectando…",
    expired: "Sua sessão expirou. Entre novamente.",
    domainNote: "Acesso restrito a contas {{domain}}.",
    errors: {
      config: "Não deu para falar com o servidor do ZEL. Verifique sua conexão.",
      not_configured: "O servidor ainda não está configurado para login. Fale com o time de TI.",
      browser: "Não deu para abrir o navegador para concluir o login.",
      callback: "O login não voltou do navegador. Tente de novo.",
      denied: "Login cancelado.",
      state_mismatch: "A resposta do login não confere. Por segurança, tente de novo.",
      token_exchange: "A Microsoft recusou este login. Tente de novo.",
      refresh: "Não deu para renovar sua sessão. Entre novamente.",
      session_expired: "Sua sessão expirou. Entre novamente.",
      id_token: "A Microsoft não devolveu sua identidade. Tente de novo.",
      domain_not_allowed: "Esta conta não é da Velmora. Use seu e-mail {{domain}}.",
      network: "Sem conexão com o servidor do ZEL.",
      keychain: "Não deu para guardar sua sessão com segurança neste computador.",
      backend: "O servidor do ZEL não aceitou sua identidade.",
      unknown: "Algo deu errado no login. Tente de novo.",
    },
  },
};

export default login;
