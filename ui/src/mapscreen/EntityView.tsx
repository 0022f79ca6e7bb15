// The right panel of a sequence shown without its builder: its two tabs, the editor closed with
// the reason, the settings open.
import { EntityTabs } from "../entityPanels/EntityTabs";
import { SequenceSettingsPanel } from "../entityPanels/SequenceSettingsPanel";
import { resourceTypesOf } from "../entityPanels/panelRules";
import { useT } from "../i18n";
import { availabilityOf } from "../routes/availability";
import { useWorldmapData } from "../routes/worldmapData";

export function ViewedSequencePanel({ id }: { id: string }) {
  const t = useT();
  const data = useWorldmapData();
  const seq = data.sequences.find((s) => String(s.id) === id);
  if (!seq) return null;
  const a = availabilityOf("sequence", id, data);
  const reason = a.isReferential ? t("sequence.referentialLockTooltip") : t("availability.seasonalClosedSequence");
  return (
    <section className="entity-view" data-testid="entity-view" aria-label={seq.name}>
      <EntityTabs
        lockedReason={reason}
        dirty={false}
        editor={null}
        settings={<SequenceSettingsPanel sequenceId={id} mode="sequence" mapCount={Number(seq.map_count ?? 0)} resourceTypes={resourceTypesOf(seq.resources)} />}
      />
    </section>
  );
}
