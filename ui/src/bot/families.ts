// The tables that read the bot's log lines: the activity family of a line (the live header's
// verb) and the launch step a line reveals while the bot reports no launch steps itself.

export type ActivityFamily =
  | "reprise" | "pause" | "hunt" | "combat" | "banque" | "reperage" | "transport" | "chargement"
  | "reperage_ressources" | "recolte" | "attente" | "deplacement" | "itineraire" | "preparation";

/** First match wins, in this order. */
export const ACTIVITY_FAMILIES: readonly (readonly [ActivityFamily, RegExp])[] = [
  ["reprise", /Déconnexion (détectée|confirmée)|Reconnexion|Jeu reconnecté|Reprise (de la séquence|après)|Redémarrage|Relance du jeu/i],
  ["pause", /⏸️|Pause (de |automatique|manuelle)/],
  ["hunt", /\[Chasse\]/],
  ["combat", /\[Combat\]|\[PacketCombat\]|Combat (détecté|terminé)|Fin combat|bloqué par un mob|Victoire|Défaite|Reddition/i],
  ["banque", /Dépôt|dépôt|Banque|banque|Inventaire plein/],
  ["reperage", /Position (détectée|non détectée|initiale|inconnue|toujours inconnue)|Détection position/],
  ["transport", /Zaap|zaap|Havre-sac|havre-sac|Transport|transport/],
  ["chargement", /⏳|Attente map load|attente map load/],
  ["reperage_ressources", /Réseau: \d+ dispo,|ressource\(s\) filtrée|Aucune ressource en base/],
  ["recolte", /Ressources cliquées: [1-9]/],
  ["attente", /Camp : attente de la repousse/],
  ["deplacement", /\[Autopilot\]|Arrivée confirmée|✅ Arrivé\b|Navigation post-récolte|Changement de carte|Bord mort contourné|Franchissement|skip map|tous les types désactivés|Salle sans monstres/i],
  ["itineraire", /\[GPS\]|Chemin (fast|economic)/],
  ["preparation", /Métiers (actifs|inférés)|Circuit chargé|Préchargement des modèles|Modèles chargés/],
];

const NEVER_CLASSIFIED = /\[DEBUG\]|\[TransportGraph\]|🔄 Boucle \d+/;

export function familyOfLine(line: string): ActivityFamily | null {
  if (NEVER_CLASSIFIED.test(line)) return null;
  for (const [family, pattern] of ACTIVITY_FAMILIES) if (pattern.test(line)) return family;
  return null;
}

/** Launch progress steps, in order. */
export const LAUNCH_STEPS = ["parametres", "launcher", "jeu", "relance", "preparation", "reperage", "itineraire", "route"] as const;
export type LaunchStepId = (typeof LAUNCH_STEPS)[number];
export const LAUNCH_WAITS = ["launcher_update", "game_update", "game_retry"] as const;
export type LaunchWait = (typeof LAUNCH_WAITS)[number];
export const launchIndex = (id: string): number => (LAUNCH_STEPS as readonly string[]).indexOf(id);

/** Log lines that move the launch forward (never back) while the bot reports no steps. */
export const LAUNCH_LINE_STEPS: readonly (readonly [LaunchStepId, RegExp])[] = [
  ["reperage", /Détection position|Position (détectée|non détectée|initiale|inconnue|toujours inconnue)/],
  ["route", /Navigation vers la première map|\[Autopilot\] 📍|\[ZaapHandler\]|Téléportation vers|commande \/zaap|Havre-sac|havre-sac/i],
  ["itineraire", /\[GPS\]|Chemin (fast|economic)/],
  ["preparation", /Préchargement des modèles|Modèles chargés|Métiers (actifs|inférés)|Circuit chargé/],
  ["jeu", /\[GameSetup\]|✅ Processus Dofus détecté|Login depuis le lobby/],
];
/** A line that ends the launch. */
export const LAUNCH_DONE_LINE = /Arrivée confirmée|✅ Arrivé|✅ Téléporté vers|Réseau: \d+ dispo|Ressources cliquées|Navigation post-récolte|Récolte terminée|Position détectée: step \d+/;

/** The furthest launch step the lines reveal, and whether one of them ends the launch. */
export function launchFromLines(lines: readonly string[]): { step: LaunchStepId | null; done: boolean } {
  let best = -1;
  let done = false;
  for (const line of lines) {
    if (line.includes("[DEBUG]")) continue;
    if (LAUNCH_DONE_LINE.test(line)) done = true;
    for (const [step, pattern] of LAUNCH_LINE_STEPS) if (pattern.test(line)) best = Math.max(best, launchIndex(step));
  }
  return { step: best >= 0 ? LAUNCH_STEPS[best]! : null, done };
}

/** Terminal colour codes removed. */
// eslint-disable-next-line no-control-regex
export const cleanLine = (line: string): string => line.replace(/\u001b\[[0-9;?]*[A-Za-z]/g, "");
