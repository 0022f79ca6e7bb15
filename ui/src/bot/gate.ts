// The pre-launch gate: the steps a start shows first (the session tips here), each dismissible
// for the signed-in account; the start waits for the user to proceed or cancel.
import { create } from "zustand";
import { useAccountStore } from "../stores/account";

export type GateStep = "tips";
interface GateState {
  open: boolean;
  steps: GateStep[];
  verb: "launch" | "relaunch";
  settle: ((proceed: { go: boolean; dismiss: boolean }) => void) | null;
}
export const useGateStore = create<GateState>(() => ({ open: false, steps: [], verb: "launch", settle: null }));

const tipsKey = () => {
  const id = useAccountStore.getState().user?.id;
  return id ? `pellmora_session_tips_dismissed_${id}` : null;
};
export function tipsDismissed(): boolean {
  const key = tipsKey();
  try {
    return !!key && globalThis.localStorage?.getItem(key) === "1";
  } catch {
    return false;
  }
}

/** The steps to show before this start. */
export const gateSteps = (): GateStep[] => (tipsDismissed() ? [] : ["tips"]);

/** Opens the gate; resolves true when the user proceeds (storing the choice not to show again). */
export function passGate(steps: GateStep[], verb: "launch" | "relaunch"): Promise<boolean> {
  if (!steps.length) return Promise.resolve(true);
  return new Promise((resolve) => {
    useGateStore.setState({
      open: true,
      steps,
      verb,
      settle: ({ go, dismiss }) => {
        useGateStore.setState({ open: false, steps: [], settle: null });
        const key = tipsKey();
        if (go && dismiss && key) {
          try {
            globalThis.localStorage?.setItem(key, "1");
          } catch {
            // storage errors are ignored: the tips show again
          }
        }
        resolve(go);
      },
    });
  });
}

/** A stop asked or a maintenance shut-down drops a waiting start. */
export function dropGate(): void {
  useGateStore.getState().settle?.({ go: false, dismiss: false });
}
