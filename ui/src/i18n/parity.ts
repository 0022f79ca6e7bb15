// Checks that the five tables hold the same texts in shape: keys, placeholders, tags and nesting,
// plural variants; and that every literal key of the sources exists in French.
import { placeholders, tagShape } from "./rich";

export type Table = { [k: string]: string | Table | unknown };

export function flatten(table: unknown, prefix = "", out = new Map<string, unknown>()): Map<string, unknown> {
  if (table && typeof table === "object" && !Array.isArray(table)) {
    for (const [k, v] of Object.entries(table as Record<string, unknown>)) {
      const key = prefix ? `${prefix}.${k}` : k;
      if (v && typeof v === "object" && !Array.isArray(v)) flatten(v, key, out);
      else out.set(key, v);
    }
  }
  return out;
}

const PLURAL = /_(zero|one|two|few|many|other)$/;

export function checkParity(tables: Record<string, unknown>, sourceKeys: readonly string[] = [], reference = "fr"): string[] {
  const problems: string[] = [];
  const ref = flatten(tables[reference]);
  for (const [lang, table] of Object.entries(tables)) {
    const flat = flatten(table);
    for (const key of ref.keys()) if (!flat.has(key)) problems.push(`${lang}: missing key ${key}`);
    for (const [key, value] of flat) {
      if (!ref.has(key)) {
        problems.push(`${lang}: extra key ${key}`);
        continue;
      }
      const refValue = ref.get(key);
      if (typeof value !== "string" || typeof refValue !== "string") {
        if (typeof value !== typeof refValue) problems.push(`${lang}: ${key} is not a text`);
        continue;
      }
      if (value.trim() === "") problems.push(`${lang}: ${key} is empty`);
      const a = placeholders(refValue).join(",");
      const b = placeholders(value).join(",");
      if (a !== b) problems.push(`${lang}: ${key} has placeholders {${b}} instead of {${a}}`);
      const ta = tagShape(refValue);
      const tb = tagShape(value);
      if (ta !== tb) problems.push(`${lang}: ${key} has tags [${tb}] instead of [${ta}]`);
    }
    // every plural text has its "_one" and "_other" variants
    const bases = new Set([...flat.keys()].filter((k) => PLURAL.test(k)).map((k) => k.replace(PLURAL, "")));
    for (const base of bases)
      for (const variant of ["one", "other"]) if (!flat.has(`${base}_${variant}`)) problems.push(`${lang}: ${base} lacks the plural variant _${variant}`);
  }
  const refBases = new Set([...ref.keys()].map((k) => k.replace(PLURAL, "")));
  for (const key of sourceKeys) if (!ref.has(key) && !refBases.has(key)) problems.push(`${reference}: key ${key} used in the sources is missing`);
  return problems;
}

/** Literal text keys in source code: calls of t, k= attributes and …Key: members. */
export function keysInSource(code: string): string[] {
  const keys = new Set<string>();
  const patterns = [/\bt\(\s*["'`]([a-zA-Z][\w-]*(?:\.[\w-]+)+)["'`]/g, /\bk=["']([a-zA-Z][\w-]*(?:\.[\w-]+)+)["']/g, /\b\w*[kK]ey:\s*["']([a-zA-Z][\w-]*(?:\.[\w-]+)+)["']/g];
  for (const p of patterns) for (const m of code.matchAll(p)) keys.add(m[1]!);
  return [...keys];
}
