import { MotionConfig } from "framer-motion";
import { Suspense } from "react";
import { useAuth } from "../auth/AuthProvider";
import { SignInScreen } from "../auth/SignInScreen";
import { lazyComponent } from "../lib/lazyComponent";
import { UpdateDialog } from "../update/UpdateDialog";
import { ViewerModal } from "../viewer/ViewerModal";
import { Logo } from "./Logo";

// Only a signed-in person sees the shell: its code loads once somebody is.
const MainShell = lazyComponent(() => import("./MainShell").then((m) => m.MainShell));

function Starting() {
  return (
    <div className="flex h-full w-full items-center justify-center" data-testid="carregando">
      <Logo size={44} className="animate-pulse" />
    </div>
  );
}

export function AppView() {
  const { status } = useAuth();
  return (
    <>
      {status === "loading" ? (
        <Starting />
      ) : status === "authenticated" ? (
        <Suspense fallback={<Starting />}>
          <MotionConfig reducedMotion="user">
            <MainShell />
          </MotionConfig>
        </Suspense>
      ) : (
        <SignInScreen />
      )}
      <UpdateDialog />
      {status === "authenticated" && <ViewerModal />}
    </>
  );
}
