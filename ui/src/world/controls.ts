// What the screens around the map may ask of the shown map; the map view fills it while mounted.
export const mapControls: { recentre: () => void } = { recentre: () => {} };
