// The mascot's window: it stands in for the main window while that is out of view. It shows
// the audio wave while recording, follows the pointer with its eyes, falls asleep when the
// pointer rests, waves and jumps when something happens, can be dragged anywhere, and a click
// brings the main window back.
import { useCallback, useEffect, useRef, useState, type PointerEvent } from "react";
import { useTranslation } from "react-i18next";
import { buddyCursor, buddyRecording, overlayRestore, services } from "../generated/commands";
import { useEvent } from "../lib/useEvent";
import { Mascot } from "./Mascot";
import { barScale, expression, eyeOffset, movedEnough, REACTIONS, replaces, startsDrag, type Point, type Reaction } from "./mascot";

export const SLEEP_MS = 45_000;
export const WAKE_WAVE_MS = 450;
export const POINTER_POLL_MS = 80;
export const CARRY_MS = 1500;
export const CARRY_AFTER_MOVE_MS = 350;
const WAVE_BARS = 4;

function pageVisible(): boolean {
  return typeof document === "undefined" || document.visibilityState !== "hidden";
}

/** The running reaction, with a counter that restarts its animation. */
function useReactions() {
  const [state, setState] = useState<{ reaction: Reaction | null; count: number }>({ reaction: null, count: 0 });
  const running = useRef<Reaction | null>(null);
  const timer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const play = useCallback((wanted: Reaction) => {
    if (!replaces(running.current, wanted)) return;
    running.current = wanted;
    if (timer.current) clearTimeout(timer.current);
    setState((s) => ({ reaction: wanted, count: s.count + 1 }));
    timer.current = setTimeout(() => {
      running.current = null;
      timer.current = null;
      setState((s) => ({ ...s, reaction: null }));
    }, REACTIONS[wanted].ms);
  }, []);
  useEffect(() => () => void (timer.current && clearTimeout(timer.current)), []);
  return { ...state, play };
}

/** Eyes close for 150 ms after a random pause of 2.2 to 6 seconds, again and again. */
function useBlink(): boolean {
  const [closed, setClosed] = useState(false);
  useEffect(() => {
    let timer: ReturnType<typeof setTimeout>;
    const cycle = () => {
      timer = setTimeout(() => {
        setClosed(true);
        timer = setTimeout(() => {
          setClosed(false);
          cycle();
        }, 150);
      }, 2200 + Math.random() * 3800);
    };
    cycle();
    return () => clearTimeout(timer);
  }, []);
  return closed;
}

export function MascotPage() {
  const { t } = useTranslation();
  const [recording, setRecording] = useState(false);
  const [visible, setVisible] = useState(pageVisible);
  const [asleep, setAsleep] = useState(false);
  const [look, setLook] = useState<Point | null>(null);
  const [carried, setCarried] = useState(false);
  const [levels, setLevels] = useState<number[]>(() => Array(WAVE_BARS).fill(0));
  const { reaction, count, play } = useReactions();
  const blinking = useBlink();
  const picture = useRef<HTMLSpanElement>(null);
  const sleepTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const lastPoint = useRef<Point | null>(null);
  const press = useRef<Point | null>(null);
  const dragging = useRef(false);
  const carryTimer = useRef<ReturnType<typeof setTimeout> | null>(null);
  const visibleNow = useRef(visible);
  visibleNow.current = visible;
  const gotEvent = useRef(false);

  const wake = useCallback(() => {
    setAsleep(false);
    if (sleepTimer.current) clearTimeout(sleepTimer.current);
    sleepTimer.current = setTimeout(() => setAsleep(true), SLEEP_MS);
  }, []);

  // Recording: asked once; then each "buddy:recording" says it (waving when it starts and
  // jumping when it ends, while the page shows).
  useEffect(() => {
    let alive = true;
    buddyRecording().then(
      (on) => {
        if (alive && !gotEvent.current) setRecording(on === true);
      },
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, []);
  useEvent("buddy:recording", (on) => {
    gotEvent.current = true;
    const now = on === true;
    setRecording(now);
    if (now) setLevels(Array(WAVE_BARS).fill(0));
    if (visibleNow.current) play(now ? "aceno" : "pulo");
  });
  useEvent("audio:level", (payload) => {
    setLevels((bars) => [payload.level, ...bars.slice(0, WAVE_BARS - 1)]);
  });

  // Wakes when shown, and waves a moment later.
  useEffect(() => {
    const onVisibility = () => setVisible(pageVisible());
    document.addEventListener("visibilitychange", onVisibility);
    return () => document.removeEventListener("visibilitychange", onVisibility);
  }, []);
  useEffect(() => {
    if (!visible) return;
    wake();
    const wave = setTimeout(() => play("aceno"), WAKE_WAVE_MS);
    return () => clearTimeout(wave);
  }, [visible, wake, play]);
  useEffect(
    () => () => {
      if (sleepTimer.current) clearTimeout(sleepTimer.current);
      if (carryTimer.current) clearTimeout(carryTimer.current);
    },
    [],
  );

  // The eyes follow the pointer while the page shows; a resting pointer lets it fall asleep.
  useEffect(() => {
    if (!visible) return;
    let alive = true;
    const timer = setInterval(() => {
      buddyCursor().then(
        (answer) => {
          if (!alive || !answer) return;
          const point = { x: answer[0], y: answer[1] };
          if (!movedEnough(lastPoint.current, point)) return;
          lastPoint.current = point;
          setLook(point);
          wake();
        },
        () => undefined,
      );
    }, POINTER_POLL_MS);
    return () => {
      alive = false;
      clearInterval(timer);
    };
  }, [visible, wake]);

  // Dragging: "moved" reports keep it carried a little longer.
  const endCarryIn = (ms: number) => {
    if (carryTimer.current) clearTimeout(carryTimer.current);
    carryTimer.current = setTimeout(() => {
      dragging.current = false;
      setCarried(false);
    }, ms);
  };
  useEvent("window:moved", () => {
    if (dragging.current) endCarryIn(CARRY_AFTER_MOVE_MS);
  });

  const onPointerDown = (e: PointerEvent) => {
    if (e.button !== 0) return;
    press.current = { x: e.screenX, y: e.screenY };
  };
  const onPointerMove = (e: PointerEvent) => {
    if (!press.current || (e.buttons & 1) === 0 || dragging.current) return;
    if (!startsDrag(press.current, { x: e.screenX, y: e.screenY })) return;
    press.current = null;
    dragging.current = true;
    setCarried(true);
    endCarryIn(CARRY_MS);
    void services.window.startDragging().catch(() => undefined);
  };
  const onPointerUp = () => {
    const click = press.current !== null && !dragging.current;
    press.current = null;
    if (click) void overlayRestore().catch(() => undefined);
  };

  const drawn = picture.current?.getBoundingClientRect();
  const eyes = eyeOffset(look, drawn ?? { left: 0, top: 0, width: 0, height: 0 }, asleep && !recording);
  const label = recording ? t("mascot.recording") : t("mascot.open");
  return (
    <div data-window="buddy" className="flex h-screen w-screen items-end justify-center pb-1">
      <button
        type="button"
        aria-label={label}
        title={label}
        className="cursor-pointer touch-none select-none border-0 bg-transparent p-0"
        onPointerEnter={() => play("aceno")}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onClick={(e) => {
          // From the keyboard (no pointer press): the same as a click.
          if (e.detail === 0) void overlayRestore().catch(() => undefined);
        }}
      >
        <span ref={picture} className="block">
          <Mascot
            reaction={reaction}
            reactionCount={count}
            expression={expression(reaction, carried, asleep, recording)}
            asleep={asleep && !recording}
            carried={carried}
            blinking={blinking}
            eyes={eyes}
            wave={recording ? levels.map(barScale) : null}
          />
        </span>
      </button>
    </div>
  );
}
