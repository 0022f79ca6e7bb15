// The rail's status block: the game's state and client version, and the menu that picks the
// character the bot plays next (the last played one, or one of the account's rosters).
import { DropdownMenu } from "radix-ui";
import { CircleDot, CircleOff, Gamepad2 } from "lucide-react";
import { useEffect } from "react";
import { useBotStore } from "../bot/store";
import { useT } from "../i18n";
import { listen } from "../shell";
import { useAccountStore } from "../stores/account";
import { timeAgo } from "./recent";
import { serverChoices, useRosters } from "./rosters";

export type GameState = "in_game" | "lobby" | "closed" | "unknown";

/** The state shown: "offline" is "closed" when the game says it was closed, else "unknown". */
export function gameStateOf(status: { state: string; closed?: unknown }): GameState {
  if (status.state === "in_game" || status.state === "lobby") return status.state;
  if (status.state === "offline") return status.closed === true ? "closed" : "unknown";
  return "unknown";
}

const STATE_TEXT: Record<GameState, string> = { in_game: "sidebar.gameConnected", lobby: "sidebar.inLobby", closed: "sidebar.gameClosed", unknown: "sidebar.gameNotDetected" };

/** Rosters load once the block is shown, reload when the backend says they changed, reset with the account. */
function useRosterLoading(): void {
  const account = useAccountStore((s) => s.user?.id ?? null);
  useEffect(() => {
    useRosters.getState().reset();
    void useRosters.getState().load();
    let stop: (() => void) | null = null;
    let live = true;
    void listen("account_roster:changed", () => {
      if (useRosters.getState().loaded) void useRosters.getState().load();
    }).then((u) => (live ? (stop = u) : u()));
    return () => {
      live = false;
      stop?.();
    };
  }, [account]);
}

export function StatusBlock({ expanded }: { expanded: boolean }) {
  const t = useT();
  const status = useBotStore((s) => s.gameStatus);
  const botStopped = useBotStore((s) => s.botState === "stopped");
  const rosters = useRosters((s) => s.rosters);
  const loaded = useRosters((s) => s.loaded);
  useRosterLoading();
  const state = gameStateOf(status);
  const character = typeof status.character === "string" && status.character ? status.character : "???";
  const text = t(STATE_TEXT[state], { character });
  const version = typeof status.gameVersion === "string" && status.gameVersion ? status.gameVersion : t("sidebar.unknown");
  const Icon = state === "in_game" ? Gamepad2 : state === "lobby" ? CircleDot : CircleOff;
  return (
    <DropdownMenu.Root onOpenChange={(open) => open && void useRosters.getState().load()}>
      <DropdownMenu.Trigger asChild>
        <button type="button" className={`status-block state-${state}`} data-testid="game-status" aria-label={`${t("rosterMenu.open")} — ${text}`} title={`${t("sidebar.status")} — ${text}`}>
          <Icon size={18} aria-hidden />
          {expanded && (
            <span className="status-text">
              <span data-testid="game-status-text">{text}</span>
              <span className="status-version">
                {t("sidebar.clientVersion")} {version}
              </span>
            </span>
          )}
          {!expanded && <span className="sr-only" data-testid="game-status-text">{text}</span>}
        </button>
      </DropdownMenu.Trigger>
      <DropdownMenu.Portal>
        <DropdownMenu.Content className="roster-menu" data-testid="roster-menu" side="right" align="end">
          {!botStopped && <DropdownMenu.Label className="roster-note">{t("rosterMenu.nextEntry")}</DropdownMenu.Label>}
          {loaded && rosters.length === 0 && (
            <DropdownMenu.Item disabled className="roster-note" data-testid="roster-never-read">
              {t("rosterMenu.neverRead")}
            </DropdownMenu.Item>
          )}
          {rosters.map((roster) => {
            const ago = timeAgo(roster.readAt, Date.now());
            const wantedKey = roster.wanted ? `${roster.wanted.serverId}|${roster.wanted.name}` : "last";
            return (
              <DropdownMenu.Group key={roster.account} data-testid={`roster-${roster.account}`}>
                <DropdownMenu.Label className="roster-account">
                  <span>{roster.account}</span>
                  {ago && <span className="roster-read"> · {t("rosterMenu.readAgo", { ago: t(ago.key, { count: ago.count }) })}</span>}
                </DropdownMenu.Label>
                <DropdownMenu.RadioGroup
                  value={wantedKey}
                  onValueChange={(v) => {
                    if (v === "last") return void useRosters.getState().choose(roster.account, null, null);
                    const [serverId, ...rest] = v.split("|");
                    const listed = roster.servers.find((s) => String(s.id) === serverId);
                    void useRosters.getState().choose(roster.account, listed ? listed.id : serverId!, rest.join("|"));
                  }}
                >
                  <DropdownMenu.RadioItem value="last" className="roster-item" data-testid="roster-last-played">
                    <DropdownMenu.ItemIndicator className="roster-check">●</DropdownMenu.ItemIndicator>
                    {t("rosterMenu.lastPlayed")}
                  </DropdownMenu.RadioItem>
                  {serverChoices(roster).map(({ server, characters }) => (
                    <DropdownMenu.Group key={String(server.id)}>
                      <DropdownMenu.Label className="roster-server">{server.name || t("rosterMenu.serverUnknown")}</DropdownMenu.Label>
                      {characters.map(({ character, absent }) => (
                        <DropdownMenu.RadioItem key={character.name} value={`${server.id}|${character.name}`} className="roster-item" data-testid={`roster-character-${character.name}`}>
                          <DropdownMenu.ItemIndicator className="roster-check">●</DropdownMenu.ItemIndicator>
                          <span className="roster-name">{character.name}</span>
                          {typeof character.level === "number" && <span className="roster-level">{t("rosterMenu.level", { level: character.level })}</span>}
                          {absent && <span className="badge amber">{t("rosterMenu.absent")}</span>}
                        </DropdownMenu.RadioItem>
                      ))}
                    </DropdownMenu.Group>
                  ))}
                </DropdownMenu.RadioGroup>
              </DropdownMenu.Group>
            );
          })}
        </DropdownMenu.Content>
      </DropdownMenu.Portal>
    </DropdownMenu.Root>
  );
}
