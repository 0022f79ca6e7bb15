import type L from "leaflet";
import { useEffect, useState } from "react";

/** The map's zoom, kept current (read again at the end of each zoom). */
export function useMapZoom(map: L.Map): number {
  const [zoom, setZoom] = useState(map.getZoom());
  useEffect(() => {
    const z = () => setZoom(map.getZoom());
    map.on("zoomend", z);
    return () => void map.off("zoomend", z);
  }, [map]);
  return zoom;
}
