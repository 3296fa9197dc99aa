import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from "react";
import { currentSession, loginMicrosoft, logout as signOut } from "../generated/commands";
import { useEvent } from "../lib/useEvent";
import { errorCode } from "../i18n/errors";

export interface Session {
  name: string;
  email: string;
}

export type AuthStatus = "loading" | "anonymous" | "authenticating" | "authenticated";

interface AuthValue {
  status: AuthStatus;
  session: Session | null;
  error: string | null;
  login: () => Promise<void>;
  logout: () => Promise<void>;
}

const AuthContext = createContext<AuthValue | null>(null);

export function AuthProvider({ children }: { children: ReactNode }) {
  const [status, setStatus] = useState<AuthStatus>("loading");
  const [session, setSession] = useState<Session | null>(null);
  const [error, setError] = useState<string | null>(null);

  useEffect(() => {
    let alive = true;
    currentSession()
      .then((found) => {
        if (!alive) return;
        setSession(found ?? null);
        setStatus(found ? "authenticated" : "anonymous");
      })
      .catch(() => {
        if (alive) setStatus("anonymous");
      });
    return () => {
      alive = false;
    };
  }, []);

  useEvent("auth:session-expired", () => {
    setSession(null);
    setStatus("anonymous");
    setError("session_expired");
  });

  const login = useCallback(async () => {
    setError(null);
    setStatus("authenticating");
    try {
      const next = await loginMicrosoft();
      setSession(next);
      setStatus("authenticated");
    } catch (e) {
      setError(errorCode(e) ?? "unknown");
      setStatus("anonymous");
    }
  }, []);

  const logout = useCallback(async () => {
    try {
      await signOut();
    } catch {
      // signing out locally does not depend on the core's answer
    }
    setSession(null);
    setError(null);
    setStatus("anonymous");
  }, []);

  const value = useMemo(() => ({ status, session, error, login, logout }), [status, session, error, login, logout]);
  return <AuthContext.Provider value={value}>{children}</AuthContext.Provider>;
}

export function useAuth(): AuthValue {
  const value = useContext(AuthContext);
  if (!value) throw new Error("useAuth precisa estar dentro de <AuthProvider>");
  return value;
}

/** The signed-in user's e-mail, or null outside an <AuthProvider> or when nobody is signed in. */
export function useSignedInEmail(): string | null {
  return useContext(AuthContext)?.session?.email || null;
}

/** The signed-in user's name, or null outside an <AuthProvider> or when nobody is signed in. */
export function useSignedInName(): string | null {
  return useContext(AuthContext)?.session?.name || null;
}
