// The editing of one entity's bot settings by a panel: loaded when it opens (after the entry's
// own pending writes), changed at once on screen, saved whole after the panel's delay, and
// registered so that other screens can flush or reload it.
import { useCallback, useEffect, useRef, useState } from "react";
import { flushScheduledSettingsSave, loadSettings, scheduleSettingsSave, settingsEditorRegistry, settingsWritesSettled } from "../settings/entitySettings";
import { defaultEntitySettings, mergeWithDefaults, toStoredSettings, type EntitySettings, type ResourceType } from "../settings/records";

export function useEntityEditor(type: ResourceType, id: string, delayMs: number) {
  const [settings, setSettings] = useState<EntitySettings>(() => defaultEntitySettings(type));
  const [loaded, setLoaded] = useState(false);
  const current = useRef(settings);

  const load = useCallback(async () => {
    setLoaded(false);
    await settingsWritesSettled(type, id);
    const next = mergeWithDefaults(await loadSettings(type, id), type);
    current.current = next;
    setSettings(next);
    setLoaded(true);
  }, [type, id]);

  useEffect(() => {
    void load();
    const unregister = settingsEditorRegistry.register(type, id, { flush: () => flushScheduledSettingsSave(type, id), reload: load });
    return () => {
      unregister();
      void flushScheduledSettingsSave(type, id);
    };
  }, [type, id, load]);

  /** Nothing is saved before the first load finished. */
  const change = useCallback(
    (patch: Partial<EntitySettings>) => {
      if (!loaded) return;
      const next = { ...current.current, ...patch };
      current.current = next;
      setSettings(next);
      scheduleSettingsSave(type, id, toStoredSettings(next, type), {}, delayMs, { markSaved: true });
    },
    [loaded, type, id, delayMs],
  );

  /** Takes fields read from elsewhere into the record without saving it (the next change saves them). */
  const adopt = useCallback((patch: Partial<EntitySettings>) => {
    const next = { ...current.current, ...patch };
    current.current = next;
    setSettings(next);
  }, []);

  return { settings, loaded, change, adopt };
}
