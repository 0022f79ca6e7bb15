import { EventHub } from "./events";

/** The page's one event hub: both transports deliver into it. */
export const defaultHub = new EventHub();
