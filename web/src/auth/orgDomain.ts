// The organisation's e-mail domain as the sign-in screen names it, with its at sign. The
// core holds the rule itself; builds for another organisation set VITE_ZEL_EMAIL_DOMAIN.
function normalized(domain: string): string {
  const d = domain.trim().toLowerCase();
  return d.startsWith("@") ? d : `@${d}`;
}

export const ORG_EMAIL_DOMAIN = normalized(import.meta.env.VITE_ZEL_EMAIL_DOMAIN || "zel.app");
