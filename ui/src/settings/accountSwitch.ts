// The signed-in account as the settings model sees it, and its switches.
import { useAccountStore } from "../stores/account";

export const currentAccountId = (): string | null => useAccountStore.getState().user?.id ?? null;

/** Calls `listener` with the new account id each time the signed-in account changes. */
export function onAccountSwitch(listener: (account: string | null) => void): () => void {
  let account = currentAccountId();
  return useAccountStore.subscribe((state) => {
    const next = state.user?.id ?? null;
    if (next === account) return;
    account = next;
    listener(next);
  });
}
