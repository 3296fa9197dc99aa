import * as DropdownMenu from "@radix-ui/react-dropdown-menu";
import { LogOut } from "lucide-react";
import { useEffect, useState } from "react";
import { useTranslation } from "react-i18next";
import { useAuth } from "../auth/AuthProvider";
import { appVersion, buddyEnabled, buddySetEnabled, personProfile, stopTranscription, whoami } from "../generated/commands";
import { ConfirmDialog } from "../ui/ConfirmDialog";
import { MenuCheckItem, MenuContent, MenuItem, MenuRoot, MenuSeparator } from "../ui/Menu";
import { trackServer, useServerStatus, type ServerStatus } from "./connection";

/** First letter of the first and of the last word, upper case; "?" when there is no name. */
export function initials(name: string | undefined | null): string {
  const words = (name ?? "").trim().split(/\s+/).filter(Boolean);
  if (words.length === 0) return "?";
  const first = words[0][0];
  const last = words.length > 1 ? words[words.length - 1][0] : "";
  return (first + last).toUpperCase();
}

/**
 * The user's picture from the people directory, while it loads; null when the directory has
 * none for the address, does not answer, or the picture cannot be shown.
 */
function useDirectoryPicture(email: string): { src: string | null; broken: () => void } {
  const [found, setFound] = useState<{ email: string; src: string | null }>({ email: "", src: null });
  const [brokenSrc, setBrokenSrc] = useState<string | null>(null);
  useEffect(() => {
    if (!email) return;
    let alive = true;
    personProfile({ email }).then(
      (card) => alive && setFound({ email, src: card?.image || null }),
      () => alive && setFound({ email, src: null }),
    );
    return () => {
      alive = false;
    };
  }, [email]);
  const src = found.email === email && found.src !== brokenSrc ? found.src : null;
  return { src, broken: () => setBrokenSrc(src) };
}

const DOT: Record<ServerStatus, string> = {
  connecting: "bg-muted-foreground animate-pulse",
  online: "bg-emerald-500",
  offline: "bg-red-500",
};

export function AccountMenu({ recording }: { recording: boolean }) {
  const { t } = useTranslation();
  const { session, logout } = useAuth();
  const server = useServerStatus();
  const [version, setVersion] = useState("");
  const [mascot, setMascot] = useState<boolean | null>(null);
  const [signingOut, setSigningOut] = useState(false);
  const [confirming, setConfirming] = useState(false);

  useEffect(() => {
    let alive = true;
    // The server status follows this call and every later request that reaches the server.
    trackServer(whoami(), true).catch(() => undefined);
    appVersion().then(
      (v) => alive && setVersion(typeof v === "string" ? v : ""),
      () => alive && setVersion(""),
    );
    buddyEnabled().then(
      (on) => alive && setMascot(on === true),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);

  const flipMascot = () => {
    if (mascot === null) return;
    const next = !mascot;
    setMascot(next);
    buddySetEnabled({ enabled: next }).catch(() => setMascot(!next));
  };

  const signOut = async (stopFirst: boolean) => {
    setSigningOut(true);
    try {
      if (stopFirst) await stopTranscription().catch(() => undefined);
      await logout();
    } finally {
      setSigningOut(false);
      setConfirming(false);
    }
  };

  const name = session?.name?.trim() || "";
  const email = session?.email ?? "";
  const tooltip = name || email || "?";
  const picture = useDirectoryPicture(email.trim());
  const statusKey = server === "online" ? "shell.online" : server === "offline" ? "shell.offline" : "shell.connecting";
  const statusHint = server === "online" ? "shell.backendOk" : server === "offline" ? "shell.backendFail" : undefined;

  return (
    <>
      <MenuRoot>
        <DropdownMenu.Trigger asChild>
          <button
            type="button"
            aria-label={`${t("shell.account")} ${initials(name)}`.trim()}
            title={tooltip}
            className={`relative flex h-9 w-9 shrink-0 items-center justify-center rounded-full text-xs font-semibold ${picture.src ? "" : "initials"}`}
          >
            {picture.src ? (
              <img
                src={picture.src}
                alt=""
                data-testid="foto-conta"
                onError={picture.broken}
                className="h-full w-full rounded-full object-cover"
              />
            ) : (
              initials(name)
            )}
            <span
              data-testid="status-servidor"
              data-status={server}
              className={`absolute -bottom-0.5 -right-0.5 h-3 w-3 rounded-full border-2 border-background ${DOT[server]}`}
            />
          </button>
        </DropdownMenu.Trigger>
        <MenuContent side="right" align="end">
          <div className="px-2 py-1.5">
            <div className="truncate text-sm font-medium">{name || email}</div>
            {name && email ? <div className="truncate text-xs text-muted-foreground">{email}</div> : null}
          </div>
          <MenuSeparator />
          <div className="flex items-center gap-2 px-2 py-1 text-xs" title={statusHint ? t(statusHint) : undefined}>
            <span className={`h-2 w-2 rounded-full ${DOT[server]}`} />
            <span>{t(statusKey)}</span>
          </div>
          <div className="px-2 py-1 text-xs text-muted-foreground" title={t("common.version", { version })}>
            v{version}
          </div>
          {mascot !== null && (
            <>
              <MenuSeparator />
              <div title={t("mascot.menuHint")}>
                <MenuCheckItem checked={mascot} onSelect={flipMascot}>
                  {t("mascot.menu")}
                </MenuCheckItem>
              </div>
            </>
          )}
          <MenuSeparator />
          <MenuItem
            disabled={signingOut}
            icon={<LogOut className="h-4 w-4" aria-hidden />}
            onSelect={() => {
              if (recording) setConfirming(true);
              else void signOut(false);
            }}
          >
            {t("common.signOut")}
          </MenuItem>
        </MenuContent>
      </MenuRoot>
      <ConfirmDialog
        open={confirming}
        onOpenChange={(open) => !signingOut && setConfirming(open)}
        title={t("shell.signOutRecordingTitle")}
        body={t("shell.signOutRecordingBody")}
        cancelLabel={t("common.cancel")}
        confirmLabel={t("common.signOut")}
        onConfirm={() => void signOut(true)}
        destructive
        busy={signingOut}
      />
    </>
  );
}
