// The session tips: two sections of advice, as collapsible rows with the first one open.
import { useState } from "react";
import { useT } from "../i18n";
import { RichText } from "../i18n/RichText";

// the HDR tip concerns Windows only
const ON_WINDOWS = typeof navigator !== "undefined" && /Win/i.test(navigator.platform ?? "");
const SECTIONS = { machine: ["hands", "apps", "sleep", "display", ...(ON_WINDOWS ? ["hdr"] : [])], character: ["subscription", "world", "zaaps", "kamas"] } as const;

export function SessionTips() {
  const t = useT();
  const [openSection, setOpenSection] = useState<string>("machine");
  return (
    <div className="session-tips" data-testid="session-tips">
      {Object.entries(SECTIONS).map(([section, tips]) => (
        <details key={section} open={openSection === section} onToggle={(e) => (e.currentTarget as HTMLDetailsElement).open && setOpenSection(section)}>
          <summary>{t(`sessionTips.sections.${section}`)}</summary>
          <ul>
            {tips.map((tip) => (
              <li key={tip}>
                <b>{t(`sessionTips.items.${tip}.title`)}</b>
                <p>
                  <RichText k={`sessionTips.items.${tip}.desc`} />
                </p>
              </li>
            ))}
          </ul>
        </details>
      ))}
    </div>
  );
}
