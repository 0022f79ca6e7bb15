import { readdirSync, readFileSync, statSync } from "node:fs";
import { join } from "node:path";
import { describe, expect, it } from "vitest";
import { TABLES } from "./tables";
import { checkParity, keysInSource } from "./parity";

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return sources(path);
    return /\.(ts|tsx)$/.test(name) && !/\.test\.tsx?$/.test(name) ? [path] : [];
  });
}

describe("text tables", () => {
  it("hold the same keys, placeholders, tags and plural variants in all five languages", () => {
    const keys = sources(join(import.meta.dirname, "..")).flatMap((f) => keysInSource(readFileSync(f, "utf8")));
    expect(keys.length).toBeGreaterThan(0);
    expect(checkParity(TABLES, keys)).toEqual([]);
  });

  it("name the key and the language of each fault", () => {
    const fr = { a: { hi: "Bonjour {{name}}", bold: "<b>x</b> et <i>y</i>", nest: "<b>a <i>b</i></b>", n_one: "{{count}} un", n_other: "{{count}} des" } };
    const de = {
      a: { hi: "Hallo", bold: "<b>x</b> und y", nest: "<b>a</b> <i>b</i>", n_one: "{{count}} eins", extra: "zu viel" },
    };
    expect(checkParity({ fr, de }, ["a.n", "a.gone"])).toEqual([
      "de: missing key a.n_other",
      "de: a.hi has placeholders {} instead of {name}",
      "de: a.bold has tags [b] instead of [b,i]",
      "de: a.nest has tags [b,i] instead of [b(i)]",
      "de: extra key a.extra",
      "de: a.n lacks the plural variant _other",
      "fr: key a.gone used in the sources is missing",
    ]);
  });

  it("finds literal keys in code", () => {
    expect(keysInSource(`t("app.reload"); <RichText k="welcome.x" />; { textKey: "bootstrap.y" } t(name)`).sort()).toEqual(["app.reload", "bootstrap.y", "welcome.x"]);
  });
});
