// The companion preview shows answers as plain text: each code fence (three backticks, an optional tag of
// lower-case letters, a line break, the code, a line break, three backticks) gives way to its code. A
// fence with any other tag, or without the line breaks, stays as written.
const FENCE = /```[a-z]*\n([\s\S]*?)\n```/g;

export function removeFences(text: string): string {
  return text.replace(FENCE, (_whole, inner: string) => inner);
}

const pad = (value: number) => String(value).padStart(2, "0");

function dateOf(createdAt: unknown): Date {
  const parsed = typeof createdAt === "string" ? Date.parse(createdAt) : NaN;
  return Number.isNaN(parsed) ? new Date() : new Date(parsed);
}

/** 24-hour "HH:MM" of a line's time, or of now when it has none. */
export function hoursMinutes(createdAt: unknown): string {
  const date = dateOf(createdAt);
  return `${pad(date.getHours())}:${pad(date.getMinutes())}`;
}

/** 24-hour "HH:MM:SS" of a line's time, or of now when it has none. */
export function hoursMinutesSeconds(createdAt: unknown): string {
  const date = dateOf(createdAt);
  return `${pad(date.getHours())}:${pad(date.getMinutes())}:${pad(date.getSeconds())}`;
}
