// Every delay of the cloud copies, in one value the tests scale down or drive with fake timers.
export const cloudSyncTimings = {
  /** A library edit leaves this long after the last one. */
  libraryFlushMs: 30_000,
  /** A settings save leaves this long after the last one. */
  settingsFlushMs: 2_000,
  /** The poller that catches edits made behind the copies' back and retries failed exchanges. */
  pollMs: 60_000,
  /** One request to the service. */
  requestMs: 30_000,
  /** How long a flush waits for the first exchange, and its step. */
  bootstrapWaitMs: 5_000,
  waitStepMs: 50,
  /** Grouped flushes before quitting, signing out, updating or restarting. */
  groupedMs: 2_000,
  /** Closing the bot's live session before quitting. */
  liveSessionMs: 500,
};
