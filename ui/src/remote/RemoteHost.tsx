// The map screen's small remote-control host: loads the flag, watches what suspends remote
// control and holds the connection while remote control is on.
import { useEffect } from "react";
import { registerAccountService } from "../auth/services";
import { useAccountStore } from "../stores/account";
import { startRemoteHost, startSuspensionWatcher } from "./host";
import { isRemoteOn, useRemoteStore } from "./store";

registerAccountService({ name: "remoteControl", reset: () => useRemoteStore.getState().reset() });

export function RemoteHost() {
  const userId = useAccountStore((s) => s.user?.id ?? null);
  const loaded = useRemoteStore((s) => s.loaded);
  const on = useRemoteStore(isRemoteOn);
  useEffect(() => {
    if (userId && !loaded) void useRemoteStore.getState().load();
  }, [userId, loaded]);
  useEffect(() => (userId ? startSuspensionWatcher() : undefined), [userId]);
  useEffect(() => (userId && on ? startRemoteHost() : undefined), [userId, on]);
  return null;
}
