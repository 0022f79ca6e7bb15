// Cards the screens of a run kind add to the live view's header (the dungeon's rooms, the hunt's
// steps), registered when their module loads.
import type { ReactNode } from "react";
import type { EntityKind } from "../bot/runView";

export const liveCards: Partial<Record<EntityKind, () => ReactNode>> = {};
