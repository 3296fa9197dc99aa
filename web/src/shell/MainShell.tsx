import * as Tooltip from "@radix-ui/react-tooltip";
import { useCallback, useEffect, useRef, useState } from "react";
import { useAuth } from "../auth/AuthProvider";
import { syncGroups, syncMeetingTypes, syncRoomsNow, syncWorkspace } from "../generated/commands";
import { useEvent } from "../lib/useEvent";
import { installTextSizeKeys, restoreTextSize } from "../prefs/textSize";
import { Header } from "./Header";
import { readSidebarOpen, readSidebarWidth, storeSidebarOpen } from "./layoutPrefs";
import { ModuleRail } from "./ModuleRail";
import { PageArea } from "./PageArea";
import { useRouter } from "./router";
import { isPluginModule } from "./routes";
import { SearchPalette } from "./SearchPalette";
import { Sidebar } from "./Sidebar";
import { installShellKeys } from "./shortcuts";
import { useModules } from "./useModules";
import { useRecording } from "./useRecording";

/** Mirrors of the workspace right after sign-in (and whenever the signed-in e-mail changes). */
function useSignInSyncs(email: string | undefined) {
  useEffect(() => {
    if (!email) return;
    const ignore = () => undefined;
    syncWorkspace().catch(ignore);
    syncMeetingTypes().catch(ignore);
    syncGroups({ projectId: null }).catch(ignore);
    syncRoomsNow().catch(ignore);
  }, [email]);
}

export function MainShell() {
  const { session } = useAuth();
  const email = session?.email || undefined;
  const { modulo, go, trocarModulo } = useRouter();
  const recording = useRecording();
  const { modules, loading, placeholderCount } = useModules(email);
  const [sidebarOpen, setSidebarOpen] = useState(readSidebarOpen);
  const [sidebarWidth, setSidebarWidth] = useState(readSidebarWidth);
  const [searchOpen, setSearchOpen] = useState(false);

  useSignInSyncs(email);
  useEvent("live:open", (meetingId) => {
    if (typeof meetingId === "string" && meetingId) go({ kind: "meeting", meetingId, autostart: true });
  });

  useEffect(() => {
    restoreTextSize();
    return installTextSizeKeys();
  }, []);

  const toggleSidebar = useCallback(() => {
    setSidebarOpen((open) => {
      storeSidebarOpen(!open);
      return !open;
    });
  }, []);

  const modulesRef = useRef(modules);
  modulesRef.current = modules;
  useEffect(
    () =>
      installShellKeys(window, {
        moduleAt: (position) => modulesRef.current[position - 1]?.id,
        trocarModulo,
        toggleSearch: () => setSearchOpen((open) => !open),
        toggleSidebar,
      }),
    [trocarModulo, toggleSidebar],
  );

  const plugin = isPluginModule(modulo);
  const sidebarShown = sidebarOpen && !plugin;

  return (
    <Tooltip.Provider delayDuration={350}>
      <div className="flex h-full w-full overflow-hidden bg-background text-foreground">
        <ModuleRail
          modules={modules}
          loading={loading}
          placeholderCount={placeholderCount}
          recording={recording.recording}
          unreadNotices={0}
        />
        {sidebarShown && (
          <Sidebar
            width={sidebarWidth}
            onWidth={setSidebarWidth}
            onClose={toggleSidebar}
            modules={modules}
          />
        )}
        <div className="flex min-w-0 flex-1 flex-col">
          <Header
            showOpenSidebar={!sidebarOpen && !plugin}
            onOpenSidebar={toggleSidebar}
            showSearch={!sidebarShown}
            onSearch={() => setSearchOpen(true)}
            recording={recording}
          />
          <main className="relative min-h-0 flex-1">
            <PageArea />
          </main>
        </div>
        <SearchPalette open={searchOpen} onOpenChange={setSearchOpen} />
      </div>
    </Tooltip.Provider>
  );
}
