// The chat module's screens, whose code loads when first shown or ahead (see `lazyComponent`):
// the page table shows them, and the chat column loads them ahead.
import { lazyComponent } from "../lib/lazyComponent";

export const ChatHome = lazyComponent(() => import("./ChatHome").then((m) => m.ChatHome));
export const ChatPage = lazyComponent(() => import("./ChatPage").then((m) => m.ChatPage));

/** The chat module's code loaded ahead of its screens. */
export const chatCode = { home: () => ChatHome.preload(), chat: () => ChatPage.preload() };
