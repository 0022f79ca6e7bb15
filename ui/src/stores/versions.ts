// Version texts: three dot-separated integers, an optional leading "v".

export const VERSION_FORM = /^v?\d+\.\d+\.\d+$/;

export function isValidVersion(v: unknown): v is string {
  return typeof v === "string" && VERSION_FORM.test(v.trim());
}

/** Compares the first three numbers (missing parts count as 0). */
export function compareVersions(a: string, b: string): number {
  const parts = (v: string) => v.trim().replace(/^v/, "").split(".").slice(0, 3).map((p) => Number.parseInt(p, 10) || 0);
  const [x, y] = [parts(a), parts(b)];
  for (let i = 0; i < 3; i++) {
    const d = (x[i] ?? 0) - (y[i] ?? 0);
    if (d !== 0) return Math.sign(d);
  }
  return 0;
}
