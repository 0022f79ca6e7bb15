// A tiny world folder in the layout pellmora-gen-world writes (manifest.json, the archives,
// gamedb/ answers and pictures, tls/ with a throwaway CA and a certificate for both component
// hosts), for checks of the development service that need no generated world.
import { execFileSync } from "node:child_process";
import { createHash } from "node:crypto";
import { mkdirSync, mkdtempSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { dirname, join } from "node:path";

export const TINY_HOSTS = ["download.pellmora.example", "blobs.pellmora.example"];

export function makeTinyWorld(): string {
  const dir = mkdtempSync(join(tmpdir(), "pellmora-tiny-world-"));
  const put = (relative: string, data: string | Buffer) => {
    mkdirSync(dirname(join(dir, relative)), { recursive: true });
    writeFileSync(join(dir, relative), data);
  };
  const archives = [
    { key: "worldmap-tiles", target: "universal", version: "1.0.0", file: "archives/worldmap-tiles.tar.gz", bytes: Buffer.from("tiles archive") },
    { key: "bot-code-v2", target: "linux-x86_64", version: "2.0.0", file: "archives/bot-code-v2.tar.gz", bytes: Buffer.from("bot archive") },
  ];
  for (const a of archives) put(a.file, a.bytes);
  const entries = archives.map(({ bytes, ...a }) => ({ ...a, sha256: createHash("sha256").update(bytes).digest("hex"), size: bytes.length }));
  put("manifest.json", JSON.stringify({ generator: "tiny", seed: 1, entries, facts: {} }));
  put("gamedb/worlds.json", JSON.stringify({ data: [{ id: 1, visibleOnMap: true }, { id: 2, visibleOnMap: true }, { id: 20, visibleOnMap: false }], total: 3 }));
  const maps = [];
  for (let x = -2; x <= 2; x++) for (let y = -1; y <= 1; y++) maps.push({ id: 1000 + (x + 2) * 10 + (y + 1), worldMap: 1, posX: x, posY: y });
  maps.push({ id: 5000, worldMap: 2, posX: 9, posY: 9 });
  put("gamedb/map-positions.json", JSON.stringify(maps));
  put("gamedb/sub-areas.json", JSON.stringify([{ id: 1, nameId: 11 }]));
  put("gamedb/recoltables2.json", JSON.stringify([{ id: 1000, details: { "303": 4 } }]));
  put("gamedb/img/maps/1/1000.jpg", Buffer.from([0xff, 0xd8, 0xff, 0xd9]));
  put("gamedb/img/worlds/2/0.6/1.jpg", Buffer.from([0xff, 0xd8, 0xff, 0xd9]));
  put("gamedb/item-icons/303-0123456789ab.webp", Buffer.from("RIFF....WEBP"));
  const tls = join(dir, "tls");
  mkdirSync(tls);
  const ssl = (...args: string[]) => execFileSync("openssl", args, { cwd: tls, stdio: "ignore" });
  ssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=Pellmora test CA", "-keyout", "ca.key", "-out", "ca.pem");
  ssl("req", "-newkey", "rsa:2048", "-nodes", "-subj", `/CN=${TINY_HOSTS[0]}`, "-keyout", "server.key", "-out", "server.csr");
  writeFileSync(join(tls, "san.ext"), `subjectAltName=${TINY_HOSTS.map((h) => `DNS:${h}`).join(",")}\n`);
  ssl("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca.key", "-CAcreateserial", "-days", "2", "-extfile", "san.ext", "-out", "server.pem");
  return dir;
}
