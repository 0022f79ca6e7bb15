// The cloud copies' place among the account's services, taken at boot. The copies themselves
// load with the account's first session start (a chunk of their own, so the sign-in screen does
// not carry them); parts that arrive after the sign-in made them due start then.
import { registerAccountService } from "../auth/services";
import type { accountService } from "./install";

let loading: Promise<typeof accountService> | null = null;
const load = () =>
  (loading ??= import("./install").then((m) => {
    m.installCloudCopies();
    return m.accountService;
  }));

registerAccountService({
  name: "cloudSettingsSync",
  start: async () => (await load()).start(),
  stop: () => void loading?.then((s) => s.stop()),
  reset: async () => {
    if (loading) (await loading).reset();
  },
});
