// When native notifications are on, the invitation page posts its prompts and the question to
// the desktop's notification service instead of showing cards, and acts on the user's responses.
import { useEffect, useRef } from "react";
import { useTranslation } from "react-i18next";
import { overlayRestore, recordingQuestionAnswer } from "../generated/commands";
import { registerCategories, removeNotifications, showNotification, subscribeResponses } from "../lib/notifications";
import {
  promptCategories,
  promptNotification,
  questionNotification,
  questionNotificationId,
  type Prompt,
} from "./prompts";
import type { Invitation } from "./useInvitation";

/** How many prompts are remembered by id to answer their responses. */
const REMEMBERED = 50;

export function useNativePrompts(native: boolean | undefined, invitation: Invitation): void {
  const { t, i18n } = useTranslation();
  const shown = useRef(new Set<string>());
  const remembered = useRef(new Map<string, Prompt>());
  const latest = useRef(invitation);
  latest.current = invitation;
  const on = native === true;

  // The categories, labelled in the current language (again when it changes).
  useEffect(() => {
    if (!on) return;
    const register = () => void registerCategories(promptCategories(i18n.t.bind(i18n)));
    register();
    i18n.on("languageChanged", register);
    return () => i18n.off("languageChanged", register);
  }, [on, i18n]);

  // New prompts and a new question are shown; those no longer current are removed.
  const { prompts, question } = invitation;
  useEffect(() => {
    if (!on) return;
    const current = new Set<string>();
    for (const prompt of prompts) {
      current.add(prompt.id);
      remembered.current.delete(prompt.id);
      remembered.current.set(prompt.id, prompt);
      while (remembered.current.size > REMEMBERED) {
        const oldest = remembered.current.keys().next().value as string;
        remembered.current.delete(oldest);
      }
      if (shown.current.has(prompt.id)) continue;
      shown.current.add(prompt.id);
      void showNotification(promptNotification(prompt, t));
    }
    if (question) {
      const id = questionNotificationId(question);
      current.add(id);
      if (!shown.current.has(id)) {
        shown.current.add(id);
        void showNotification(questionNotification(question, Date.now(), t));
      }
    }
    const gone = [...shown.current].filter((id) => !current.has(id));
    for (const id of gone) shown.current.delete(id);
    void removeNotifications(gone);
  }, [on, prompts, question, t]);

  // Responses, except the board notices of the main window.
  useEffect(() => {
    if (!on) return;
    return subscribeResponses({ exceto: "board:" }, ({ id, acao }) => {
      const inv = latest.current;
      if (id.startsWith("question:")) {
        const questionId = Number(id.slice("question:".length));
        if (acao === "keep" || acao === "stop") {
          void recordingQuestionAnswer({ id: questionId, keep: acao === "keep" }).catch(() => undefined);
        } else if (acao === "open") {
          void overlayRestore().catch(() => undefined);
        }
        return;
      }
      if (acao === "dismiss") {
        inv.dismiss(id);
        return;
      }
      const prompt = remembered.current.get(id);
      if (!prompt || (acao === "open" && prompt.kind === "soon")) {
        void overlayRestore().catch(() => undefined);
        return;
      }
      if (acao === "act" || acao === "open") inv.act(prompt);
    });
  }, [on]);
}
