// What every interface test starts from, with or without a page: web storage (kept in memory
// where the environment has none), the texts in the stored language, and after each test a
// fresh fake core, empty storage, an unknown server status, no plug-in list or manifest kept and
// no answer followed.
import { forgetAnswerStreams } from "../ai/answerStream";
import { forgetManifests } from "../plugins/manifests";
import { forgetPluginLists } from "../plugins/usePluginList";
import { setupLanguage } from "../prefs/language";
import { resetServerStatus } from "../shell/connection";
import { resetBridge } from "./fakeBridge";
import { installMemoryStorage } from "./memoryStorage";

installMemoryStorage();
setupLanguage();

afterEach(() => {
  resetBridge();
  localStorage.clear();
  resetServerStatus();
  forgetPluginLists();
  forgetManifests();
  forgetAnswerStreams();
});
