// Whether notifications may go to the paired phone. They may only while the phone relay of the
// remote control is on; until the remote control exists the relay is never loaded nor on, so
// the gate stays closed. The remote control replaces `phoneGate.state` and calls `changed()`.

export interface PhoneRelayState {
  /** The relay's state has been read (on or off). */
  loaded: boolean;
  /** The relay is on: phone notifications are open. */
  on: boolean;
}

const listeners = new Set<() => void>();

export const phoneGate = {
  state: (): PhoneRelayState => ({ loaded: false, on: false }),
  /** Tells the listeners that the relay's state changed (an alert kept while it loaded may go). */
  changed(): void {
    for (const l of listeners) l();
  },
  onChange(listener: () => void): () => void {
    listeners.add(listener);
    return () => listeners.delete(listener);
  },
};

/** Phone notifications are open. */
export const phoneNotificationsOpen = (): boolean => phoneGate.state().on;
