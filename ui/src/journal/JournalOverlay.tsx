// The journal overlay: the period's events with filters, search, day groups, copy and clear.
import { useCallback, useDeferredValue, useEffect, useMemo, useState } from "react";
import { backendApi } from "../api/backend";
import { DialogShell, DialogTitle } from "../components/DialogShell";
import { formattingLocale, useT } from "../i18n";
import { useAppStore } from "../stores/app";
import { renderJournalMessage } from "./emit";
import { CATEGORIES, type JournalSeverity } from "./events";
import { copiedText, dayKey, loadPeriod, mergeEntries, visible } from "./overlay";
import { DEFAULT_FILTERS, useJournalStore, type JournalEntry, type JournalFilters } from "./store";

const PERIODS: JournalFilters["period"][] = ["7d", "30d", "90d", "all"];
const SEVERITIES: JournalSeverity[] = ["warning", "error"];

export function JournalOverlay() {
  const t = useT();
  const locale = formattingLocale(useAppStore((s) => s.locale));
  const live = useJournalStore((s) => s.entries);
  const filters = useJournalStore((s) => s.filters);
  const setFilters = useJournalStore((s) => s.setFilters);
  const [stored, setStored] = useState<{ entries: JournalEntry[]; at: number } | null>(null);
  const [failed, setFailed] = useState(false);
  const [confirmClear, setConfirmClear] = useState(false);
  const search = useDeferredValue(filters.search);
  const close = () => {
    useJournalStore.getState().markSeen();
    useAppStore.getState().closeOverlay();
  };
  const load = useCallback(() => {
    setFailed(false);
    const at = Date.now();
    loadPeriod(filters.period, at).then(
      (entries) => setStored({ entries, at }),
      () => setFailed(true),
    );
  }, [filters.period]);
  useEffect(() => {
    useJournalStore.getState().markSeen();
    load();
  }, [load]);
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const target = e.target as HTMLElement | null;
      if (e.key === "Escape" && !(target && /^(INPUT|TEXTAREA|SELECT)$/.test(target.tagName))) close();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  });
  const text = (e: JournalEntry) => renderJournalMessage(e);
  const all = useMemo(() => (stored ? mergeEntries(stored.entries, live, stored.at, filters.period) : []), [stored, live, filters.period]);
  const shown = all.filter((e) => visible(e, { ...filters, search }, text)).reverse();
  const groups: { key: string; label: string; entries: JournalEntry[] }[] = [];
  const today = dayKey(Date.now());
  const yesterday = dayKey(Date.now() - 24 * 3600 * 1000);
  for (const e of shown) {
    const key = dayKey(e.timestamp);
    let g = groups[groups.length - 1];
    if (!g || g.key !== key) {
      const label = key === today ? t("journal.overlay.today") : key === yesterday ? t("journal.overlay.yesterday") : new Date(e.timestamp).toLocaleDateString(locale, { weekday: "long", day: "numeric", month: "long" });
      g = { key, label, entries: [] };
      groups.push(g);
    }
    g.entries.push(e);
  }
  const counts = (c: string) => all.filter((e) => e.category === c).length;
  const toggle = <T,>(list: T[], v: T): T[] => (list.includes(v) ? list.filter((x) => x !== v) : [...list, v]);
  return (
    <div className="overlay journal-overlay" data-testid="journal-overlay">
      <button type="button" className="close" data-testid="journal-close" onClick={close}>
        {t("common.close")}
      </button>
      <h2>{t("journal.overlay.title")}</h2>
      <p className="muted">{t("journal.overlay.subtitle")}</p>
      <div className="journal-filters">
        <select data-testid="journal-period" aria-label={t("journal.overlay.period")} value={filters.period} onChange={(e) => setFilters({ period: e.target.value as JournalFilters["period"] })}>
          {PERIODS.map((p) => (
            <option key={p} value={p}>
              {t(`journal.overlay.periods.${p}`)}
            </option>
          ))}
        </select>
        {CATEGORIES.map((c) => (
          <label key={c}>
            <input type="checkbox" checked={filters.categories.includes(c)} onChange={() => setFilters({ categories: toggle(filters.categories, c) })} />
            {t(`journal.overlay.categories.${c}`)} ({counts(c)})
          </label>
        ))}
        {SEVERITIES.map((s) => (
          <label key={s}>
            <input type="checkbox" data-testid={`journal-severity-${s}`} checked={filters.severities.includes(s)} onChange={() => setFilters({ severities: toggle(filters.severities, s) })} />
            {t(`journal.overlay.severities.${s}`)}
          </label>
        ))}
        <input type="search" data-testid="journal-search" className="journal-search" aria-label={t("journal.overlay.search")} placeholder={t("journal.overlay.search")} value={filters.search} onChange={(e) => setFilters({ search: e.target.value })} />
        <button type="button" onClick={() => setFilters(DEFAULT_FILTERS)}>
          {t("journal.overlay.resetFilters")}
        </button>
        <button type="button" data-testid="journal-copy" disabled={!shown.length} title={shown.length ? undefined : t("journal.overlay.nothingToCopy")} onClick={() => void navigator.clipboard?.writeText(copiedText([...shown].reverse(), text, locale)).catch(() => {})}>
          {t("journal.overlay.copy")}
        </button>
        <button type="button" data-testid="journal-clear" disabled={!all.length} onClick={() => setConfirmClear(true)}>
          {t("journal.overlay.clear")}
        </button>
      </div>
      {failed ? (
        <div className="journal-empty" data-testid="journal-failed">
          <p>{t("journal.overlay.failed")}</p>
          <button type="button" onClick={load}>
            {t("journal.overlay.retry")}
          </button>
        </div>
      ) : !all.length ? (
        <div className="journal-empty" data-testid="journal-empty">
          <b>{t("journal.overlay.emptyTitle")}</b>
          <p>{t("journal.overlay.emptyText")}</p>
        </div>
      ) : !shown.length ? (
        <div className="journal-empty" data-testid="journal-no-match">
          <b>{t("journal.overlay.noMatchTitle")}</b>
          <p>{t("journal.overlay.noMatchText")}</p>
        </div>
      ) : (
        groups.map((g) => (
          <section key={g.key} className="journal-day">
            <h3>
              {g.label} <small>({g.entries.length})</small>
            </h3>
            <ul>
              {g.entries.map((e) => (
                <li key={`${e.persisted ? "s" : "l"}${e.id}`} className={`journal-entry ${e.severity}`} data-testid="journal-entry" data-code={e.eventCode ?? ""}>
                  <time>{new Date(e.timestamp).toLocaleTimeString(locale, { hour: "2-digit", minute: "2-digit", second: "2-digit" })}</time> <span>{text(e)}</span>
                  {e.detail && <small> — {e.detail}</small>}
                  {e.unsaved && <UnsavedMark text={t("journal.overlay.unsaved")} />}
                </li>
              ))}
            </ul>
          </section>
        ))
      )}
      {confirmClear && (
        <DialogShell testId="journal-clear-dialog" tone="red" alert onCancel={() => setConfirmClear(false)}>
          <DialogTitle>{t("journal.overlay.clearTitle")}</DialogTitle>
          <p>{t("journal.overlay.clearText")}</p>
          <div className="actions">
            <button type="button" autoFocus onClick={() => setConfirmClear(false)}>
              {t("common.cancel")}
            </button>
            <button
              type="button"
              className="danger"
              data-testid="journal-clear-confirm"
              onClick={async () => {
                setConfirmClear(false);
                await backendApi.clearJournalEntries().catch(() => {});
                useJournalStore.getState().clear();
                load();
              }}
            >
              {t("journal.overlay.clear")}
            </button>
          </div>
        </DialogShell>
      )}
    </div>
  );
}

/** The mark of an entry that could not be saved, explained on hover and on focus. */
function UnsavedMark({ text }: { text: string }) {
  return (
    <span className="unsaved" tabIndex={0} role="img" aria-label={text} title={text} data-testid="journal-unsaved">
      {" "}⚠<span className="unsaved-tip" aria-hidden>{text}</span>
    </span>
  );
}
