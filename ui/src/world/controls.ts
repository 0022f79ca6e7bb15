// What the screens around the map may ask of the shown map, and how the map asks for a world:
// the map view fills `recentre` while mounted; the map screen sets `switchWorld`.
import { useAppStore } from "../stores/app";

export const mapControls: { recentre: () => void; switchWorld: (id: number) => void } = {
  recentre: () => {},
  switchWorld: (id) => useAppStore.getState().setSelectedWorldId(id),
};
