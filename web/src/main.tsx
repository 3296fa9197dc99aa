import "@fontsource-variable/inter";
import "@fontsource-variable/montserrat";
import "./index.css";
import { boot } from "./boot";
import { windowLabel } from "./lib/bridge";

boot(windowLabel());
