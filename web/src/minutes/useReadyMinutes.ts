// How many ready minutes a meeting has, for the mark on the meeting page's minutes tab: asked
// when the page opens (a failure leaves no mark), then told by the minutes tab after each load.
import { useEffect, useState } from "react";
import { listAtas } from "../generated/commands";

export function useReadyMinutes(meetingId: string): [number, (count: number) => void] {
  const [count, setCount] = useState(0);
  useEffect(() => {
    let alive = true;
    setCount(0);
    listAtas({ meetingId }).then(
      (minutesList) => alive && setCount(minutesList.filter((a) => a.status === "pronta").length),
      () => undefined,
    );
    return () => {
      alive = false;
    };
  }, [meetingId]);
  return [count, setCount];
}
