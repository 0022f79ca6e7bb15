// For tests: a map camera that records the views it is set to or flown to.
import type { CellView, MapCamera } from "../world/controls";

export function recordingCamera(start: CellView = { center: [0, 0], zoom: -1 }, maxZoom?: number) {
  let view = start;
  const calls: { kind: "set" | "fly"; view: CellView; duration?: number }[] = [];
  const camera: MapCamera = {
    view: () => view,
    viewport: () => ({ w: 1400, h: 900 }),
    floorZoom: () => -2,
    ...(maxZoom === undefined ? {} : { maxZoom: () => maxZoom }),
    setView: (v) => void (calls.push({ kind: "set", view: v }), (view = v)),
    flyTo: (v, duration) => (calls.push({ kind: "fly", view: v, duration }), (view = v), Promise.resolve(true)),
  };
  return { camera, calls };
}
