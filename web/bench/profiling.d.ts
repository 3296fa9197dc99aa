// React DOM's profiling build has the client's entry points (its Profiler reports render times).
declare module "react-dom/profiling" {
  export { createRoot } from "react-dom/client";
}
