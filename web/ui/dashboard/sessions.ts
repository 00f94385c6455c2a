// What the dashboard's lists read from a session record: open or ended, the date line, the search, and
// the title a new session gets.

import type { SessionRecord } from "../../core/service/records";
import { languageName } from "./languages";

/** Open until the service closed it or let it run out. */
export function isOpenSession(session: Pick<SessionRecord, "closed_at" | "expired">): boolean {
  return !session.closed_at && !session.expired;
}

/** A date in the user's locale: the day as a number, the month abbreviated, the full year; "" when unknown. */
export function formatDay(timestamp: string | null | undefined, locale?: string): string {
  if (!timestamp) return "";
  const time = new Date(timestamp);
  if (Number.isNaN(time.getTime())) return "";
  return new Intl.DateTimeFormat(locale, { day: "numeric", month: "short", year: "numeric" }).format(time);
}

/** Role and company as far as they are filled in, role first. */
export function roleAtCompany(role: string, company: string): string {
  return [role.trim(), company.trim()].filter((part) => part !== "").join(" · ");
}

/** The name a new session is given: the user's own, else role and company, else "Interview". */
export function sessionTitle(name: string, role: string, company: string): string {
  return name.trim() || roleAtCompany(role, company) || "Interview";
}

/**
 * Whether a session matches the history search: its title, company, role or language name contains the
 * trimmed text, case ignored. Blank text matches everything.
 */
export function matchesSearch(session: SessionRecord, search: string): boolean {
  const needle = search.trim().toLowerCase();
  if (needle === "") return true;
  const fields = [session.title, session.company, session.role, languageName(session.language)];
  return fields.some((field) => (field ?? "").toLowerCase().includes(needle));
}
