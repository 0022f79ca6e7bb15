// The bug-report forms (loaded when first opened): the sidebar's, with the runs to attach, and the
// live run screen's, which attaches the latest runs and the bot's output by itself.
import { useEffect, useMemo, useRef, useState, type ReactNode } from "react";
import { appVersion } from "../api/plugins";
import { useRunViewStore } from "../bot/runView";
import { useBotStore } from "../bot/store";
import { DialogDescription, DialogShell, DialogTitle } from "../components/DialogShell";
import { useT } from "../i18n";
import { fetchLogsInTurn, journalOfRuns, prepareLiveReport, prepareSidebarReport, readHistory, runDate, shownRuns, SIDEBAR_HISTORY, SORT_ORDERS, type Prepared, type SortOrder } from "./bugReport";
import { DESCRIPTION_MAX, DESCRIPTION_MIN, sendBugReport } from "./send";
import { settingsSnapshot } from "./snapshot";
import { latestRunGroup, type RunRow } from "./text";

export const bugReportTimings = { focusMs: 240, closeAfterSentMs: 1_500 };

type SendState = "idle" | "sending" | "sent" | "error";

interface FormProps {
  testId: string;
  description: string;
  onClose(): void;
  /** Builds the report from the user's text; a problem is shown instead of sending. */
  prepare(text: string): Promise<Prepared>;
  children?: ReactNode;
}

/** The frame both forms share: the text, its counter, the buttons and the error line. */
function ReportForm({ testId, description, onClose, prepare, children }: FormProps) {
  const t = useT();
  const [text, setText] = useState("");
  const [state, setState] = useState<SendState>("idle");
  const [message, setMessage] = useState("");
  const area = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const timer = setTimeout(() => area.current?.focus(), bugReportTimings.focusMs);
    return () => clearTimeout(timer);
  }, []);
  useEffect(() => {
    if (state !== "sent") return;
    const timer = setTimeout(onClose, bugReportTimings.closeAfterSentMs);
    return () => clearTimeout(timer);
  }, [state, onClose]);
  const length = text.trim().length;
  const busy = state === "sending" || state === "sent";
  const send = async () => {
    setState("sending");
    setMessage("");
    try {
      const prepared = await prepare(text);
      if ("problem" in prepared) {
        setMessage(prepared.problem);
        setState("error");
        return;
      }
      await sendBugReport(prepared.report);
      setState("sent");
    } catch (err) {
      console.warn("[bug-report] Envoi échoué :", err);
      setMessage(t("bugReport.sendFailed"));
      setState("error");
    }
  };
  return (
    <DialogShell testId={testId} className="bug-report" onCancel={state === "sending" ? undefined : onClose}>
      <DialogTitle>{t("bugReport.title")}</DialogTitle>
      <DialogDescription>{description}</DialogDescription>
      <textarea
        ref={area}
        data-testid="bug-report-text"
        aria-label={t("bugReport.title")}
        placeholder={t("bugReport.descriptionGeneric")}
        maxLength={DESCRIPTION_MAX}
        rows={6}
        value={text}
        disabled={busy}
        onChange={(e) => setText(e.target.value)}
      />
      {length < DESCRIPTION_MIN && (
        <p className="muted" data-testid="bug-report-counter">
          {t("bugReport.minChars", { count: length, min: DESCRIPTION_MIN })}
        </p>
      )}
      {children}
      {state === "error" && (
        <p className="error" role="alert" data-testid="bug-report-error">
          {message}
        </p>
      )}
      <div className="actions">
        <button type="button" data-testid="bug-report-cancel" disabled={state === "sending"} onClick={onClose}>
          {t("bugReport.cancel")}
        </button>
        <button type="button" className="primary" data-testid="bug-report-send" disabled={busy || length < DESCRIPTION_MIN} onClick={() => void send()}>
          {t(state === "sending" ? "bugReport.sending" : state === "sent" ? "bugReport.sent" : "bugReport.sendReport")}
        </button>
      </div>
    </DialogShell>
  );
}

const versionOnce = (() => {
  let version: Promise<string | null> | null = null;
  return () => (version ??= appVersion().catch(() => null));
})();

type LogState = { loading: true } | { loading: false; log: string } | { loading: false; error: string };
const STATUS_TONES: Record<string, string> = { error: "red", aborted: "amber", interrupted: "amber", running: "green" };

function RunItem({ run, checked, log, onToggle }: { run: RunRow; checked: boolean; log: LogState | undefined; onToggle(): void }) {
  const t = useT();
  const when = run.startedAt !== null ? runDate(run.startedAt) : null;
  return (
    <li data-testid="bug-report-run" data-run={run.id}>
      <label>
        <input type="checkbox" checked={checked} onChange={onToggle} />
        <span className="name">{run.name || run.id}</span>
        {when && <span className="muted"> {t("bugReport.sessionDate", when)}</span>}
      </label>
      {log?.loading ? (
        <span className="spinner small" aria-hidden="true" />
      ) : log && "error" in log ? (
        <span className="badge red" title={log.error} data-testid="bug-report-run-error">
          ✕ {log.error}
        </span>
      ) : run.status ? (
        <span className={`badge ${STATUS_TONES[run.status] ?? ""}`} title={run.endCause ? t(`endCause.${run.endCause}`, { defaultValue: run.endCause }) : undefined}>
          {t(`bugReport.sessionStatus.${run.status}`, { defaultValue: run.status })}
        </span>
      ) : null}
    </li>
  );
}

/** The sidebar's form: pick the runs whose logs go with the report. */
export function SidebarBugReportDialog({ sessionId, onClose }: { sessionId: string | null; onClose(): void }) {
  const t = useT();
  const [runs, setRuns] = useState<RunRow[] | null>(null);
  const [selected, setSelected] = useState<string[]>([]);
  const [logs, setLogs] = useState<Record<string, LogState>>({});
  const [journal, setJournal] = useState("");
  const [search, setSearch] = useState("");
  const [order, setOrder] = useState<SortOrder>("recent");
  const settings = useRef<Promise<string | null> | null>(null);
  const requested = useRef(new Set<string>());
  const chain = useRef<Promise<void>>(Promise.resolve());
  settings.current ??= settingsSnapshot();

  // one log at a time: a large log never crosses the bridge beside another, and only its end is kept
  const fetchLogs = (ids: string[]) => {
    const fresh = ids.filter((id) => !requested.current.has(id));
    fresh.forEach((id) => requested.current.add(id));
    if (!fresh.length) return;
    setLogs((l) => ({ ...l, ...Object.fromEntries(fresh.map((id) => [id, { loading: true } as LogState])) }));
    chain.current = chain.current.then(() => fetchLogsInTurn(fresh, (id, log) => setLogs((l) => ({ ...l, [id]: typeof log === "string" ? { loading: false, log } : { loading: false, error: log.message } }))));
  };

  useEffect(() => {
    let live = true;
    void readHistory(SIDEBAR_HISTORY).then((list) => {
      if (!live) return;
      if (sessionId && !list.some((r) => r.id === sessionId)) list.push({ id: sessionId, type: "", name: "", status: "", startedAt: null, endedAt: null, endCause: null });
      const initial = sessionId ? [sessionId] : latestRunGroup(list).map((r) => r.id);
      setRuns(list);
      setSelected(initial);
      fetchLogs(initial);
    });
    return () => void (live = false);
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [sessionId]);

  useEffect(() => {
    let live = true;
    void journalOfRuns(selected).then((text) => live && setJournal(text));
    return () => void (live = false);
  }, [selected]);

  const toggle = (id: string) => {
    setSelected((s) => (s.includes(id) ? s.filter((x) => x !== id) : [...s, id]));
    fetchLogs([id]);
  };
  const shown = useMemo(() => shownRuns(runs ?? [], search, order), [runs, search, order]);
  const prepare = async (description: string) => {
    const chosen = (runs ?? []).filter((r) => selected.includes(r.id));
    const known = new Map<string, string>();
    for (const id of selected) {
      const l = logs[id];
      if (l && !l.loading && "log" in l) known.set(id, l.log);
    }
    return prepareSidebarReport(t, { description, runs: chosen, logs: known, journal, settings: await settings.current, appVersion: await versionOnce() });
  };

  return (
    <ReportForm testId="bug-report-dialog" description={t("bugReport.descSidebar")} onClose={onClose} prepare={prepare}>
      {runs === null ? (
        <p className="muted">{t("bugReport.loadingSessions")}</p>
      ) : runs.length === 0 && !journal ? (
        <p className="muted">{t("bugReport.noRecentSessions")}</p>
      ) : (
        <section className="bug-report-runs" aria-label={t("bugReport.recentSessions")}>
          <h3>{t("bugReport.recentSessions")}</h3>
          <div className="row">
            <input type="search" data-testid="bug-report-search" aria-label={t("bugReport.searchSessions")} placeholder={t("bugReport.searchSessions")} value={search} onChange={(e) => setSearch(e.target.value)} />
            <select data-testid="bug-report-sort" aria-label={t("bugReport.sort.label")} value={order} onChange={(e) => setOrder(e.target.value as SortOrder)}>
              {SORT_ORDERS.map((o) => (
                <option key={o} value={o}>
                  {t(`bugReport.sort.${o}`)}
                </option>
              ))}
            </select>
          </div>
          {shown.length === 0 ? (
            <p className="muted">{t("bugReport.noResults")}</p>
          ) : (
            <ul>
              {shown.map((r) => (
                <RunItem key={r.id} run={r} checked={selected.includes(r.id)} log={logs[r.id]} onToggle={() => toggle(r.id)} />
              ))}
            </ul>
          )}
        </section>
      )}
    </ReportForm>
  );
}

/** The live run screen's form: the latest runs and the bot's output go with it. */
export function LiveBugReportDialog({ onClose }: { onClose(): void }) {
  const t = useT();
  const view = useRunViewStore((s) => s.context);
  const running = useBotStore((s) => s.currentRun?.kind ?? null);
  const mode = view?.mode ?? running;
  const name = view?.name || null;
  const settings = useRef<Promise<string | null> | null>(null);
  settings.current ??= settingsSnapshot();
  const prepare = async (description: string) => prepareLiveReport(t, { description, mode, sessionName: name, settings: await settings.current, appVersion: await versionOnce() });
  return <ReportForm testId="bug-report-dialog" description={name ? t("bugReport.descOverlay", { name }) : t("bugReport.descSidebar")} onClose={onClose} prepare={prepare} />;
}
