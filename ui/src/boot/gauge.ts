// The start-up gauge: named steps; passing one sets the progress to the share of steps passed.

export class StartupGauge {
  private readonly passed = new Map<string, number>();
  private readonly started = performance.now();

  constructor(
    private readonly steps: readonly string[],
    private readonly onProgress: (percent: number) => void,
  ) {}

  pass(step: string): void {
    if (!this.steps.includes(step) || this.passed.has(step)) return;
    this.passed.set(step, Math.round(performance.now() - this.started));
    this.onProgress(Math.round((this.passed.size / this.steps.length) * 100));
  }
  has(step: string): boolean {
    return this.passed.has(step);
  }
  finish(): void {
    this.onProgress(100);
  }
  /** One line for the application log: each step's time since the start. */
  timingLine(): string {
    return `[startup] ${[...this.passed].map(([s, ms]) => `${s} ${ms} ms`).join(" · ")} · total ${Math.round(performance.now() - this.started)} ms`;
  }
}

/** Races a promise against a limit; answers "timeout" at the limit. */
export function withLimit<T>(p: Promise<T>, ms: number, onLimit?: () => void): Promise<T | "timeout"> {
  let timer: ReturnType<typeof setTimeout>;
  const limit = new Promise<"timeout">((resolve) => {
    timer = setTimeout(() => {
      onLimit?.();
      resolve("timeout");
    }, ms);
  });
  return Promise.race([p, limit]).finally(() => clearTimeout(timer));
}

export const sleep = (ms: number) => new Promise<void>((r) => setTimeout(r, ms));
