// The run flows the live view calls, registered by their modules (stop, end of run) so that
// the view does not depend on them directly.
import type { ComponentType } from "react";
import { useRunViewStore } from "./runView";

export const runFlows: {
  requestStop: () => void;
  leaveView: () => void;
  HeaderEnd: ComponentType;
} = {
  requestStop: () => {},
  leaveView: () => useRunViewStore.getState().close(),
  HeaderEnd: () => null,
};
