import "@fontsource-variable/inter";
import "@fontsource-variable/montserrat";
import "./index.css";
import { boot } from "./boot";
import { windowLabel } from "./lib/bridge";

boot(windowLabel()).catch((error: unknown) => console.error("[ui] a janela não abriu:", error));
