// The right side panel: the catalogue of the current mode (or what a mode's screen registered), the
// panel of the open place, or the open builder, which the routes screen puts in its editor host; 35 % of the main area by default, with its toggle outside its edge,
// over the map (Ctrl+Shift+B).
import { PanelRightClose, PanelRightOpen } from "lucide-react";
import { useEffect } from "react";
import { useT } from "../i18n";
import { CataloguePanel } from "./CataloguePanel";
import { useViewedSequence } from "./entity";
import { ViewedSequencePanel } from "./EntityView";
import { useScreenStore } from "./screenStore";
import { usePlace } from "./places";
import { screenSlots } from "./slots";

export const PANEL_ANIMATION_MS = 400;
const PANEL_MIN_PX = 340;

export function SidePanel() {
  const t = useT();
  const mode = useScreenStore((s) => s.mapMode);
  const size = useScreenStore((s) => s.panelSize);
  const open = size > 0;
  // a catalogue mode shown with the panel closed opens it
  useEffect(() => {
    useScreenStore.getState().openPanelForCatalogue();
  }, [mode]);
  // the map follows the panel's width while it moves
  useEffect(() => {
    let frame = 0;
    const until = performance.now() + PANEL_ANIMATION_MS;
    const tick = () => {
      window.dispatchEvent(new Event("resize"));
      if (performance.now() < until) frame = requestAnimationFrame(tick);
    };
    frame = requestAnimationFrame(tick);
    return () => cancelAnimationFrame(frame);
  }, [size]);
  const label = open ? t("toolbar.closePanel") : t("toolbar.openPanel");
  // on a narrow window a share of it would be too thin to read: an open panel keeps 340 px
  const width = open ? `max(${size}%, min(${PANEL_MIN_PX}px, 100%))` : "0%";
  const custom = screenSlots.panels[mode];
  const viewed = useViewedSequence((v) => v.id);
  const place = usePlace();
  const editing = useScreenStore((s) => s.editorOpen);
  const setHost = useScreenStore((s) => s.setEditorHost);
  // an open place takes the panel; catalogues show while nothing is focused
  const content = viewed !== null ? <ViewedSequencePanel id={viewed} /> : place ? screenSlots.places[place]?.() : custom ? custom() : mode === "sequence" || mode === "circuit" ? <CataloguePanel kind={mode} /> : null;
  return (
    <>
      <button type="button" className="panel-toggle" data-testid="panel-toggle" style={{ right: width }} aria-label={label} title={`${label} (Ctrl+Shift+B)`} aria-expanded={open} onClick={() => useScreenStore.getState().togglePanel()}>
        {open ? <PanelRightClose size={16} aria-hidden /> : <PanelRightOpen size={16} aria-hidden />}
      </button>
      <aside className="map-sidebar" data-testid="map-sidebar" style={{ width }} aria-hidden={!open || undefined} inert={!open || undefined}>
        {open && !editing && content}
        <div className="side-editor" ref={setHost} hidden={!editing} />
      </aside>
    </>
  );
}
