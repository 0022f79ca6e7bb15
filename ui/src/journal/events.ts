// The journal's event codes: category, severity and text key of each.

export type JournalCategory = "execution" | "schedule" | "library" | "preferences" | "account" | "system";
export type JournalSeverity = "info" | "success" | "warning" | "error";
export interface EventDef {
  category: JournalCategory;
  severity: JournalSeverity;
  key: string;
}

const GROUPS: Record<JournalCategory, Partial<Record<JournalSeverity, readonly string[]>>> = {
  execution: {
    info: [
      "botStarted", "botStartedSimple", "botPaused", "botStopped", "botResponsiveAgain", "loopStarted",
      "huntNoneLeft", "huntLeftoverGivenUp", "zaapTourAllDiscovered", "combatInterrupted", "inventoryInterrupted", "huntStuckInterrupted",
      "dungeonUnreachableInterrupted", "dungeonStuckInterrupted", "dungeonDefeatInterrupted", "noDungeonKeyInterrupted", "fightUnplayableInterrupted", "healsDryInterrupted",
      "autoPause", "sessionLockedPause", "autoPauseResumed", "disconnecting", "navNetworkBack", "bankLockedByLevel",
      "havenbagChestFull", "guildChestFull", "guildChestNoWithdraw", "guildChestTabMissing", "guildChestUnusable", "saleNoFullLot",
    ],
    warning: [
      "botUnresponsive", "sessionClosedOnStartup", "ghostBotStopped", "captureSpellMissing", "captureNoSoulStone", "captureCarriedUnknown",
      "captureUnknownPowers", "captureNoStrongStone", "huntNotTaken", "huntStuckGivenUp", "huntGiveUpUnreadable", "huntGoneWhileWaiting",
      "huntLeftoverKept", "waitUnansweredStop", "huntEndUnconfirmed", "huntEndUnreadable", "dungeonGivenUp", "dungeonSlotEnd",
      "dungeonSkippedNoKey", "dungeonSkippedUnreachable", "zaapTourMissed", "dungeonStuckGivenUp", "spellBarEmpty", "depotRateInterrupted",
      "noChestInterrupted", "sessionExpiredInterrupted", "unknownInterrupted", "autoPauseResumeBlocked", "autoPauseCountdownDisarmed", "sessionNotificationNotSent",
      "navConditionalAccess", "navLinkEntranceMissed", "navFallbackRoute", "navLinkOutOfService", "navLinkNoPath", "navPassageBypassed",
      "navMapAvoided", "navWayUnreachableEnRoute", "navWayUnreachableEnRouteUnnamed", "navSequenceUnreachable", "navPortalLocked", "navGameVersionMismatch",
      "navNetworkSilent", "bankEntryFailed", "bankExitUnconfirmed", "bankNavigationFailed", "bankBubbleUnseen", "transportSkippedBlock",
      "zoneCoordsMissing", "zoneCoordsInvalid", "zoneDirectionMissing", "zoneActionImpossible", "gameEntryRetry", "gameEntryRetryLobbyEmpty",
      "gameFrozenRestarted", "recoveryAttempting", "recoveryRestartingGame", "sessionEndedDuringCombat", "gameEntryRetryCause",
    ],
    error: [
      "botDied", "blockFailed", "huntPanelUnreadable", "huntCaptureUnavailable", "dungeonNotSupported", "zaapTourWrongCharacter",
      "dungeonEntryUnreadable", "errorInterrupted", "memoryInterrupted", "navDestinationUnreachable", "navAllWorldsLocked", "navExitFailed",
      "navGateUnreachable", "navGateUnreachableNamed", "navInnerPathFailed", "navPortalMenuUnreadable", "navNoWorldReachable", "navPortalNoEffect",
      "navWorldUnsupported", "navRoutingDataMissing", "navPositionOffNetwork", "navPositionSideUnknown", "navPositionUnresolved", "navPositionNotRead",
      "bankDepositFailed", "bankManualDepositExhausted", "bankNotConfigured", "transportGpsFailed", "navNoReturnRouteCalibrated", "navInnerPathToExitFailed",
      "navReturnTransitionFailed", "navBuildingExitUnknown", "navStuckInsideBuilding", "combatHandlingFailed", "recoveryExhausted", "recoveryRepeatedFailure",
      "keyUnsendable", "reconnectFailed", "recoveryBudgetExhausted", "startupUnexpectedError", "circuitTransportsStalled", "circuitNoSequenceRan",
      "networkCaptureBlocked", "networkCaptureDenied", "networkCaptureFailed", "startupGameNotRunning", "startupLauncherLoginRequired", "startupSeveralGameClients",
      "startupGameAccessRefused", "startupLauncherNotFound", "startupUnsupportedGameLanguage", "startupWindowSetupFailed", "startupWindowSizeFailed", "syncMapsUnavailable",
      "startupRuntimeError", "characterUnrecognized", "startupPositionUnresolved", "sequenceInvalid", "sequenceStepsOffGame",
    ],
    success: [
      "blockCompleted", "archmonsterCaptured", "dungeonCompleted",
    ],
  },
  schedule: {
    info: [
      "scheduleStarted", "scheduleStopped", "circuitStarted", "waitingNext", "scheduledDisconnect", "scheduleSlotStarted",
      "scheduleSlotCancelled", "scheduleSlotSnoozed", "scheduleSlotAbandonedOnStop", "scheduleSlotSkippedHuntDone",
    ],
    success: [
      "circuitCompleted", "scheduleCompleted",
    ],
    warning: [
      "scheduleSlotMissed", "scheduleRunStoppedOverrun", "scheduleRunStoppedSlotGone", "scheduleRunStoppedMasterOff", "scheduleSlotSkippedSeasonal", "scheduleSlotSkippedNotReady",
      "scheduleSlotSkippedDeleted", "scheduleSlotSkippedNoCamp", "scheduleSlotWaitingPermissions", "scheduleSlotWaitingHdr", "scheduleSlotWaitingConnection",
    ],
    error: [
      "scheduleLaunchFailed", "scheduleLaunchAbandoned",
    ],
  },
  library: {
    info: [
      "circuitCreated", "circuitSaved", "circuitDeleted", "sequenceDeleted", "sequenceSaved", "sequencesUpdatedFromOtherDevice",
      "circuitsUpdatedFromOtherDevice",
    ],
    warning: [
      "circuitMemberNotSynced", "sequenceSaveEmpty", "sequenceEditEmpty", "sequenceStepRefused", "sequenceJudgeUnavailable", "sequenceDoorNotPassage",
      "sequencePlaceUnresolved", "sequenceOverwritten", "circuitOverwritten", "sequenceSyncDelayed", "circuitSyncDelayed",
    ],
    error: [
      "sequenceDeleteFailed", "sequenceSaveInvalidMaps", "sequenceSaveTooLong", "sequenceSaveError", "sequenceEditError", "sequenceSaveImpossibleCrossings",
      "sequenceNotSaved", "sequenceRejectedTooLong", "sequenceRejected", "circuitNotSaved", "dungeonScheduleNotSaved",
    ],
  },
  preferences: {
    info: [
      "botSettingsChanged", "appSettingsChanged",
    ],
    warning: [
      "settingsSyncDelayed",
    ],
    error: [
      "settingsNotSaved", "settingsEntryNotSaved",
    ],
  },
  account: {
    success: [
      "signedIn",
    ],
    info: [
      "signedOut",
    ],
  },
  system: {
    success: [
      "appUpdated", "componentsInstalled",
    ],
    info: [
      "updateAvailable", "updateDownloaded", "dofusFileRepaired",
    ],
    warning: [
      "updateCheckFailed", "hdrDetected", "lidSleepRefused", "dofusFileBlockedRunning", "dofusFileBlockedInaccessible", "dofusFileBlockedRecreate",
      "dofusSettingsNotAppliedRunning", "dofusSettingsNotApplied",
    ],
    error: [
      "updateFailedAtCheck", "updateFailedAtDownload", "updateFailedAtSetup", "updateFailedAtRestart", "componentsFailed", "keepAwakeFailed",
    ],
  },
};

export const EVENT_DEFS: Readonly<Record<string, EventDef>> = Object.freeze(
  Object.fromEntries(
    Object.entries(GROUPS).flatMap(([category, bySeverity]) =>
      Object.entries(bySeverity).flatMap(([severity, codes]) =>
        (codes ?? []).map((code) => [code, { category, severity, key: code === "blockCompleted" ? "journal.blockCompletedTitle" : `journal.${code}` } as EventDef]),
      ),
    ),
  ),
);

export const isJournalEventCode = (code: unknown): code is string => typeof code === "string" && Object.hasOwn(EVENT_DEFS, code);
export const isDungeonJournalCode = (code: string): boolean => code.startsWith("dungeon");

export const CATEGORIES: readonly JournalCategory[] = ["execution", "schedule", "library", "preferences", "account", "system"];
