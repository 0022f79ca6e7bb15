// A launch button: disabled with its reason's title and description while a launch is blocked.
import { useT } from "../i18n";
import { RichText } from "../i18n/RichText";
import { launchBlockedTexts, useLaunchBlocked, type LaunchFacts } from "../bot/launchBlocked";

export function LaunchButton({ facts, label, onLaunch, testId = "launch-button" }: { facts: Omit<LaunchFacts, "hold">; label: string; onLaunch: () => void; testId?: string }) {
  const t = useT();
  const reason = useLaunchBlocked(facts);
  const texts = reason ? launchBlockedTexts(reason) : null;
  return (
    <div className="launch-button">
      <button type="button" className="primary" data-testid={testId} disabled={!!texts} data-blocked={reason ?? undefined} title={texts ? t(texts.title) : undefined} onClick={onLaunch}>
        {label}
      </button>
      {texts && (
        <p className="launch-blocked" role="note" data-testid={`${testId}-blocked`}>
          <b>{t(texts.title)}</b> <RichText k={texts.description} />
        </p>
      )}
    </div>
  );
}
