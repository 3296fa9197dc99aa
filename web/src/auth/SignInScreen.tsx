// Shown while nobody is signed in: the welcome card over the constellation.
import * as Tooltip from "@radix-ui/react-tooltip";
import { Loader2 } from "lucide-react";
import { Trans, useTranslation } from "react-i18next";
import type { TFunction } from "i18next";
import { Header } from "../shell/Header";
import { Logo } from "../shell/Logo";
import { idleRecording } from "../shell/useRecording";
import { useAuth } from "./AuthProvider";
import { Constellation } from "./Constellation";
import { ORG_EMAIL_DOMAIN } from "./orgDomain";

/** The four squares of the Microsoft logo on a 21 × 21 grid. */
function MicrosoftLogo() {
  return (
    <svg aria-hidden width="18" height="18" viewBox="0 0 21 21">
      <rect x="1" y="1" width="9" height="9" fill="#F25022" />
      <rect x="11" y="1" width="9" height="9" fill="#7FBA00" />
      <rect x="1" y="11" width="9" height="9" fill="#00A4EF" />
      <rect x="11" y="11" width="9" height="9" fill="#FFB900" />
    </svg>
  );
}

/** The text for a sign-in failure's code; codes without a text read as unknown. */
export function signInErrorText(t: TFunction, code: string): string {
  const text = t(`login.errors.${code}`, { domain: ORG_EMAIL_DOMAIN, defaultValue: "" });
  return typeof text === "string" && text !== "" ? text : t("login.errors.unknown");
}

export function SignInScreen() {
  const { t } = useTranslation();
  const { status, error, login } = useAuth();
  const busy = status === "authenticating";
  return (
    <Tooltip.Provider delayDuration={350}>
      <div className="relative flex h-full w-full flex-col overflow-hidden bg-background text-foreground">
        <Constellation />
        {/* The card comes first in the document so that the sign-in button is the first Tab
            stop; the header still shows on top. */}
        <div className="relative flex min-h-0 flex-1 items-center justify-center overflow-auto p-6">
          <div
            className="w-full max-w-[470px] rounded-[26px] p-[1.5px]"
            style={{
              background:
                "linear-gradient(135deg, var(--brand-from) 0%, var(--brand-to) 45%, color-mix(in oklab, var(--brand-from) 60%, transparent) 100%)",
              boxShadow: "0 28px 80px -28px rgba(0, 0, 0, 0.45)",
            }}
          >
            <div className="flex flex-col items-center rounded-[24.5px] bg-card px-10 py-12 text-center text-card-foreground">
              <Logo size={88} />
              <h1 className="mt-5 text-[2.5rem] leading-[1.1]">{t("login.welcome")}</h1>
              <p className="mt-3 max-w-[19rem] text-[0.9375rem] leading-relaxed text-muted-foreground">
                <Trans i18nKey="login.subtitle" components={[<strong key="b" className="font-semibold text-foreground" />]} />
              </p>
              <button
                type="button"
                className="mt-8 inline-flex h-11 shrink-0 items-center justify-center gap-3 whitespace-nowrap rounded-md border border-field bg-background px-5 text-sm font-medium transition-colors hover:bg-accent disabled:opacity-60"
                disabled={busy}
                onClick={() => void login()}
              >
                {busy ? <Loader2 className="h-4 w-4 animate-spin" aria-hidden /> : <MicrosoftLogo />}
                {busy ? t("login.connecting") : t("login.signInMicrosoft")}
              </button>
              <div aria-live="polite" data-testid="aviso-login" className="mt-4 min-h-[1.25rem] max-w-sm text-sm">
                {error === "session_expired" ? (
                  <p className="text-muted-foreground">{t("login.expired")}</p>
                ) : error ? (
                  <p className="text-destructive">{signInErrorText(t, error)}</p>
                ) : null}
              </div>
              <p className="mt-4 text-xs text-muted-foreground">{t("login.domainNote", { domain: ORG_EMAIL_DOMAIN })}</p>
            </div>
          </div>
        </div>
        <div className="relative order-first">
          <Header
            showOpenSidebar={false}
            onOpenSidebar={() => undefined}
            showSearch={false}
            onSearch={() => undefined}
            recording={idleRecording}
            textSize={false}
            audio={false}
          />
        </div>
      </div>
    </Tooltip.Provider>
  );
}
