// The invitation window: the still-going question and the meeting prompts as cards when native
// notifications are off; with them on (or before that is known) the window stays empty and the
// notification service carries them. The page reports its content's height so the core can
// size, place and show the window, or hide it.
import { Suspense, useCallback, useEffect, useLayoutEffect, useRef, useState } from "react";
import { useTranslation } from "react-i18next";
import { inviteSize } from "../generated/commands";
import { lazyComponent } from "../lib/lazyComponent";
import { nativeNotifications } from "../lib/notifications";
import { useInvitation } from "./useInvitation";
import { useNativePrompts } from "./useNativePrompts";

/** Added to the content's height in the size report. */
const REPORT_MARGIN = 8;

const InviteCards = lazyComponent(() => import("./InviteCards").then((m) => m.default));

function useNativeAnswer(): boolean | undefined {
  const [native, setNative] = useState<boolean | undefined>(undefined);
  useEffect(() => {
    let alive = true;
    void nativeNotifications().then((on) => {
      if (alive) setNative(on);
    });
    return () => {
      alive = false;
    };
  }, []);
  return native;
}

export function InvitePage() {
  const { t } = useTranslation();
  const invitation = useInvitation();
  const native = useNativeAnswer();
  useNativePrompts(native, invitation);
  const { prompts, question, act, dismiss, answer } = invitation;
  const cards = native === false;
  const content = useRef<HTMLElement>(null);

  // The cards' code loads with the first card to show; the list then stays, so cards that
  // leave still fall out.
  const showing = cards && (prompts.length > 0 || question !== null);
  const [opened, setOpened] = useState(false);
  if (showing && !opened) setOpened(true);

  const report = useCallback(() => {
    const has = cards && (prompts.length > 0 || question !== null);
    const height = has && content.current ? content.current.getBoundingClientRect().height : 0;
    void inviteSize({ height: height > 0 ? height + REPORT_MARGIN : 0 }).catch(() => undefined);
  }, [cards, prompts, question]);

  useLayoutEffect(report, [report]);
  useEffect(() => {
    const box = content.current;
    if (!box || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => report());
    observer.observe(box);
    return () => observer.disconnect();
  }, [report]);

  return (
    <main data-window="invite" ref={content} className="flex flex-col p-2">
      <h1 className="sr-only">{t("meetings.happening.window")}</h1>
      {cards && opened && (
        <Suspense fallback={null}>
          <InviteCards question={question} prompts={prompts} onAnswer={answer} onAct={act} onDismiss={dismiss} />
        </Suspense>
      )}
    </main>
  );
}
