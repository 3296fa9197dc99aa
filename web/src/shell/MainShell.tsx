import * as Tooltip from "@radix-ui/react-tooltip";
import { useCallback, useEffect, useRef, useState } from "react";
import { AudioLevelsProvider } from "../audio/AudioLevels";
import { useAuth } from "../auth/AuthProvider";
import { syncGroups, syncMeetingTypes, syncRoomsNow, syncWorkspace, whoami } from "../generated/commands";
import { useEvent } from "../lib/useEvent";
import { PluginHost } from "../plugins/PluginHost";
import { installTextSizeKeys, restoreTextSize } from "../prefs/textSize";
import { useNotices } from "../boards/notices";
import { useBoardNotices } from "./boardNotices";
import { trackServer, watchServer } from "./connection";
import { Header } from "./Header";
import { readSidebarOpen, readSidebarWidth, storeSidebarOpen } from "./layoutPrefs";
import { ModuleRail } from "./ModuleRail";
import { hasSidebar } from "./modules";
import { OfflineBanner } from "./OfflineBanner";
import { PageArea } from "./PageArea";
import { useRouter } from "./router";
import { preloadMeetingPage } from "./meetingPage";
import { isPluginModule } from "./routes";
import { SearchPalette } from "./SearchPalette";
import { Sidebar } from "./Sidebar";
import { installShellKeys } from "./shortcuts";
import { useModules } from "./useModules";
import { useNarrow } from "./useNarrow";
import { useRecording } from "./useRecording";

/** How long after the shell shows the meeting page's code starts loading. */
const MEETING_PAGE_PRELOAD_MS = 1500;

/** Mirrors of the workspace right after sign-in (and whenever the signed-in e-mail changes). */
function useSignInSyncs(email: string | undefined) {
  useEffect(() => {
    if (!email) return;
    const ignore = () => undefined;
    trackServer(syncWorkspace()).catch(ignore);
    trackServer(syncMeetingTypes()).catch(ignore);
    trackServer(syncGroups({ projectId: null })).catch(ignore);
    trackServer(syncRoomsNow()).catch(ignore);
  }, [email]);
}

/**
 * The server is probed while the page is shown and hears nothing of it (see `watchServer`), and
 * whenever another module is shown, so a module whose home reads only what this computer keeps
 * still shows that the server is gone.
 */
function useServerRetry(activeModule: string): () => void {
  const retry = useCallback(() => {
    trackServer(whoami(), true).catch(() => undefined);
  }, []);
  const shownModule = useRef(activeModule);
  useEffect(() => {
    if (shownModule.current === activeModule) return;
    shownModule.current = activeModule;
    retry();
  }, [activeModule, retry]);
  useEffect(() => watchServer(whoami), []);
  return retry;
}

export function MainShell() {
  const { session } = useAuth();
  const email = session?.email || undefined;
  const { activeModule, go, switchModule } = useRouter();
  const recording = useRecording();
  const { modules, loading, placeholderCount } = useModules(email);
  const [sidebarOpen, setSidebarOpen] = useState(readSidebarOpen);
  const [sidebarWidth, setSidebarWidth] = useState(readSidebarWidth);
  const [searchOpen, setSearchOpen] = useState(false);
  // A narrow page (a small window, a large text size) folds the sidebar away; the button in
  // the header still opens it, until the page is wide again.
  const narrow = useNarrow();
  const [openWhileNarrow, setOpenWhileNarrow] = useState(false);
  useEffect(() => setOpenWhileNarrow(false), [narrow]);

  useSignInSyncs(email);
  useBoardNotices(
    modules.some((m) => m.id === "boards"),
    go,
  );
  const { unread } = useNotices();
  const retryServer = useServerRetry(activeModule);
  useEvent("live:open", (meetingId) => {
    if (typeof meetingId === "string" && meetingId) go({ kind: "meeting", meetingId, autostart: true });
  });

  useEffect(() => {
    restoreTextSize();
    return installTextSizeKeys();
  }, []);

  // The meeting page's code, once the shell has shown: a meeting started later opens at once.
  useEffect(() => {
    const timer = window.setTimeout(preloadMeetingPage, MEETING_PAGE_PRELOAD_MS);
    return () => window.clearTimeout(timer);
  }, []);

  const toggleStoredSidebar = useCallback(() => {
    setSidebarOpen((open) => {
      storeSidebarOpen(!open);
      return !open;
    });
  }, []);
  const toggleSidebar = useCallback(() => {
    if (narrow) setOpenWhileNarrow((open) => !open);
    else toggleStoredSidebar();
  }, [narrow, toggleStoredSidebar]);

  const modulesRef = useRef(modules);
  modulesRef.current = modules;
  useEffect(
    () =>
      installShellKeys(window, {
        moduleAt: (position) => modulesRef.current[position - 1]?.id,
        switchModule,
        toggleSearch: () => setSearchOpen((open) => !open),
        toggleSidebar,
      }),
    [switchModule, toggleSidebar],
  );

  const plugin = isPluginModule(activeModule);
  const withSidebar = !plugin && hasSidebar(activeModule);
  const sidebarOpenNow = narrow ? openWhileNarrow : sidebarOpen;
  const sidebarShown = withSidebar && sidebarOpenNow;

  return (
    <Tooltip.Provider delayDuration={350}>
      <AudioLevelsProvider>
      <div className="flex h-full w-full overflow-hidden bg-background text-foreground">
        <ModuleRail
          modules={modules}
          loading={loading}
          placeholderCount={placeholderCount}
          recording={recording.recording}
          unreadNotices={unread}
        />
        {sidebarShown && (
          <Sidebar
            width={sidebarWidth}
            onWidth={setSidebarWidth}
            onClose={toggleSidebar}
            onSearch={() => setSearchOpen(true)}
            modules={modules}
          />
        )}
        <div className="flex min-w-0 flex-1 flex-col">
          <Header
            showOpenSidebar={withSidebar && !sidebarOpenNow}
            onOpenSidebar={toggleSidebar}
            showSearch={!sidebarShown}
            onSearch={() => setSearchOpen(true)}
            recording={recording}
          />
          <OfflineBanner onRetry={retryServer} />
          <main className="relative min-h-0 flex-1">
            <PageArea />
            <PluginHost email={email} />
          </main>
        </div>
        <SearchPalette open={searchOpen} onOpenChange={setSearchOpen} />
      </div>
      </AudioLevelsProvider>
    </Tooltip.Provider>
  );
}
