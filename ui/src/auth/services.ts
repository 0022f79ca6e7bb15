// Services tied to the signed-in account register here: started by the account session,
// stopped at sign-out, reset with the account state.
import { backendApi } from "../api/backend";

export interface AccountService {
  name: string;
  start?(accountId: string): void | Promise<void>;
  stop?(): void;
  reset?(): void | Promise<void>;
}

const services: AccountService[] = [];

export function registerAccountService(service: AccountService): () => void {
  services.push(service);
  return () => {
    const i = services.indexOf(service);
    if (i >= 0) services.splice(i, 1);
  };
}

export async function startAccountServices(accountId: string): Promise<void> {
  for (const s of services) {
    try {
      await s.start?.(accountId);
    } catch (err) {
      console.warn(`⚠️ ${s.name}.start :`, err);
    }
  }
}

export function stopAccountServices(): void {
  for (const s of services) {
    try {
      s.stop?.();
    } catch (err) {
      console.warn(`⚠️ ${s.name}.stop :`, err);
    }
  }
}

/** Account state reset (sign-out, invalid session, maintenance shut-down). */
export async function resetAccountState(): Promise<void> {
  for (const s of services) {
    try {
      await s.reset?.();
    } catch (err) {
      console.warn(`⚠️ ${s.name}.reset :`, err);
    }
  }
  await backendApi.setCurrentUser(null).catch(() => {});
}
