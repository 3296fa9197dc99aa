import { AnimatePresence, motion } from "framer-motion";
import { Suspense } from "react";
import { Loading } from "../ui/Loading";
import { useRouter } from "./router";
import { pageFor } from "./pages";
import { routeKey, type Direction } from "./routes";

const EASE = [0.22, 1, 0.36, 1] as const;

function enterFrom(direction: Direction) {
  if (direction === "forward") return { opacity: 0, x: 14, y: 0 };
  if (direction === "back") return { opacity: 0, x: -14, y: 0 };
  return { opacity: 0, x: 0, y: 8 };
}

function exitTo(direction: Direction) {
  if (direction === "forward") return { opacity: 0, x: -10, y: 0 };
  if (direction === "back") return { opacity: 0, x: 10, y: 0 };
  return { opacity: 0, x: 0, y: -6 };
}

/** The current route's page; a new route key mounts a new page. */
export function PageArea() {
  const { route, direction } = useRouter();
  const key = routeKey(route);
  if (route.kind === "plugin") return <div className="hidden" data-route={key} />;
  return (
    <AnimatePresence mode="wait" initial={false} custom={direction}>
      <motion.div
        key={key}
        data-route={key}
        className="h-full min-h-0 w-full overflow-auto"
        custom={direction}
        variants={{
          enter: (d: Direction) => enterFrom(d),
          shown: { opacity: 1, x: 0, y: 0, transition: { duration: 0.18, ease: EASE } },
          exit: (d: Direction) => ({ ...exitTo(d), transition: { duration: 0.1 } }),
        }}
        initial="enter"
        animate="shown"
        exit="exit"
      >
        <Suspense fallback={<Loading />}>{pageFor(route)}</Suspense>
      </motion.div>
    </AnimatePresence>
  );
}
