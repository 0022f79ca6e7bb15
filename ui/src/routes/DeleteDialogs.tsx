// The confirmations of a deletion: a sequence with the circuits it changes or removes, a circuit.
import { useEffect, useState } from "react";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { deleteCircuitWithEffects, deleteSequenceWithEffects, readDeletionImpact, type DeletionImpact } from "./deletion";

export interface SequenceTarget {
  id: string;
  name: string;
  is_default?: boolean;
}

export function DeleteSequenceDialog({ sequence, onClose }: { sequence: SequenceTarget; onClose: () => void }) {
  const t = useT();
  const [impact, setImpact] = useState<DeletionImpact | null>(null);
  const [busy, setBusy] = useState(false);
  useEffect(() => {
    let live = true;
    void readDeletionImpact(sequence.id).then((i) => live && setImpact(i));
    return () => void (live = false);
  }, [sequence.id]);
  const count = impact ? impact.updated.length + impact.deleted.length : 0;
  const confirm = async () => {
    if (!impact) return;
    setBusy(true);
    await deleteSequenceWithEffects(sequence, impact);
    setBusy(false);
    onClose();
  };
  return (
    <DialogShell testId="delete-sequence-dialog" tone="red" alert onCancel={onClose}>
      <DialogTitle>{t("sequence.deleteSequenceTitle")}</DialogTitle>
      <p data-testid="delete-sequence-lead">
        {count > 0 ? t("sequence.deleteSequenceDescLead_withCircuits", { name: sequence.name, count }) : t("sequence.deleteSequenceDescLead", { name: sequence.name })}
      </p>
      {!impact && <p className="routes-empty">{t("sequence.impactLoading")}</p>}
      {impact && impact.updated.length > 0 && (
        <section className="impact-group" data-testid="impact-updated">
          <h3>{t("sequence.impactedCircuitsUpdated")}</h3>
          <ul>
            {impact.updated.map((c) => (
              <li key={c.circuitId}>
                <span>{c.name}</span>
                <span>{t("sequence.impactCounts", { before: c.before, after: c.after })}</span>
              </li>
            ))}
          </ul>
        </section>
      )}
      {impact && impact.deleted.length > 0 && (
        <section className="impact-group" data-testid="impact-deleted">
          <h3>{t("sequence.impactedCircuitsDeleted")}</h3>
          <ul>
            {impact.deleted.map((c) => (
              <li key={c.circuitId}>{c.name}</li>
            ))}
          </ul>
        </section>
      )}
      <p>{t("sequence.irreversible")}</p>
      <div className="actions">
        <button type="button" autoFocus onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button type="button" className="primary" data-testid="delete-sequence-confirm" disabled={!impact || busy} onClick={() => void confirm()}>
          {t("sequence.deleteConfirm")}
        </button>
      </div>
    </DialogShell>
  );
}

export function DeleteCircuitDialog({ circuit, onClose }: { circuit: { id: string; name: string }; onClose: () => void }) {
  const t = useT();
  const [busy, setBusy] = useState(false);
  return (
    <DialogShell testId="delete-circuit-dialog" tone="red" alert onCancel={onClose}>
      <DialogTitle>{t("circuit.deleteCircuitTitle")}</DialogTitle>
      <p>{t("circuit.deleteCircuitDesc", { name: circuit.name })}</p>
      <div className="actions">
        <button type="button" autoFocus onClick={onClose}>
          {t("common.cancel")}
        </button>
        <button
          type="button"
          className="primary"
          data-testid="delete-circuit-confirm"
          disabled={busy}
          onClick={() => {
            setBusy(true);
            void deleteCircuitWithEffects(circuit.id, circuit.name).finally(onClose);
          }}
        >
          {t("routes.library.delete")}
        </button>
      </div>
    </DialogShell>
  );
}
