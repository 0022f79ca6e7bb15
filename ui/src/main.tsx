import { StrictMode } from "react";
import { createRoot } from "react-dom/client";
import { App } from "./App";
import { installFindBarGuard, installGlobalErrorHandlers } from "./boot/errors";
import { invokePlugin } from "./shell";

installFindBarGuard(window);
installGlobalErrorHandlers(window);

void invokePlugin<string>("app", "version")
  .then((version) => {
    const title = `Pellmora — ${version}`;
    document.title = title;
    return invokePlugin("window", "set_title", { label: "main", value: title });
  })
  .catch(() => {
    // the title stays "Pellmora"
  });

createRoot(document.getElementById("root")!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);
