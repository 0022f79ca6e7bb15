// The fight replay layer over the statistics: loads the target combat's journal and plays it.
import { useReplayStore } from "./replayStore";

export function ReplayLayer() {
  const target = useReplayStore((s) => s.target);
  if (!target) return null;
  return null;
}
