import { useAuth } from "../auth/AuthProvider";
import { SignInScreen } from "../auth/SignInScreen";
import { UpdateDialog } from "../update/UpdateDialog";
import { Logo } from "./Logo";
import { MainShell } from "./MainShell";

export function AppView() {
  const { status } = useAuth();
  return (
    <>
      {status === "loading" ? (
        <div className="flex h-full w-full items-center justify-center" data-testid="carregando">
          <Logo size={44} className="animate-pulse" />
        </div>
      ) : status === "authenticated" ? (
        <MainShell />
      ) : (
        <SignInScreen />
      )}
      <UpdateDialog />
    </>
  );
}
