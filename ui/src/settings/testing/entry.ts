// Non-release builds only: the settings model as the page runs it, for the browser checks
// (they import this script next to the application's own and drive the same module instances).
import { createElement } from "react";
import { createRoot } from "react-dom/client";
import { I18nextProvider } from "react-i18next";
import { i18n } from "../../i18n";
import { SettingsSaveStatus } from "../SettingsSaveStatus";

export * from "../appSettings";
export * from "../botOptions";
export * from "../entitySettings";
export * from "../lifecycle";
export * from "../records";

/** Shows the save badge of one key (as an editor would) in a container of its own. */
export function mountSaveStatus(props: Parameters<typeof SettingsSaveStatus>[0]): HTMLElement {
  const host = document.createElement("div");
  host.dataset.testid = "settings-badge-host";
  Object.assign(host.style, { position: "fixed", right: "24px", bottom: "24px", zIndex: "1000" });
  document.body.appendChild(host);
  createRoot(host).render(createElement(I18nextProvider, { i18n: i18n() }, createElement(SettingsSaveStatus, props)));
  return host;
}
