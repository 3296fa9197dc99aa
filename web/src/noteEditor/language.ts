// The note dialect: Markdown with the GitHub extensions (tables, task lists, strikethrough,
// autolinks), list and quote continuation on Enter, marker removal on Backspace, and an address
// pasted over a selection making a link. Inline HTML is not parsed as HTML: the editor reads its
// own inline tags, and a long note reparses faster without a nested language.
import { commonmarkLanguage, markdownKeymap, pasteURLAsLink } from "@codemirror/lang-markdown";
import { Language, LanguageSupport } from "@codemirror/language";
import { Prec } from "@codemirror/state";
import { keymap } from "@codemirror/view";
import { GFM, type MarkdownParser } from "@lezer/markdown";

/** Shares the Markdown language's data, so Markdown commands know it as Markdown. */
export const noteLanguage = new Language(commonmarkLanguage.data, (commonmarkLanguage.parser as MarkdownParser).configure(GFM), [], "markdown");

export function noteMarkdown(): LanguageSupport {
  return new LanguageSupport(noteLanguage, [Prec.high(keymap.of(markdownKeymap)), pasteURLAsLink]);
}
