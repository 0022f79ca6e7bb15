// At boot: the cloud copies load in a chunk of their own, and their place among the account's
// services is taken at once, so a session that starts before the chunk arrives still waits for it.
import { registerAccountService } from "../auth/services";

const loaded = import("./install").then((m) => {
  m.installCloudCopies();
  return m.accountService;
});
loaded.catch((err: unknown) => console.error("❌ Copies cloud non chargées :", err));

registerAccountService({
  name: "cloudSettingsSync",
  start: async () => (await loaded).start(),
  stop: () => void loaded.then((s) => s.stop()),
  reset: async () => (await loaded).reset(),
});
