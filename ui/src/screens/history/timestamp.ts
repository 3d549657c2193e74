// Reading the history's timestamps and the date inputs' days as points in
// time (milliseconds since the epoch, local time).

const MONTHS = ['jan', 'feb', 'mar', 'apr', 'may', 'jun', 'jul', 'aug', 'sep', 'oct', 'nov', 'dec'];

// The history writes "Dec 11, 01:44 PM" (month, day, 12-hour clock), without a
// year; a 24-hour clock and seconds are read too.
const YEARLESS = /^([A-Za-z]{3})[a-z]*\.?\s+(\d{1,2}),?\s+(\d{1,2}):(\d{2})(?::(\d{2}))?\s*([AaPp][Mm])?$/;

/**
 * A transfer's time: the stored year-less form is taken in the year of `now`;
 * a text with a year of its own is read as it stands; an empty text, or one
 * that cannot be read, gives 0.
 */
export function timeValue(text: string | null | undefined, now: Date = new Date()): number {
  const s = (text ?? '').trim();
  if (!s) return 0;
  const m = YEARLESS.exec(s);
  if (m) {
    const month = MONTHS.indexOf(m[1].toLowerCase());
    const day = Number(m[2]);
    let hour = Number(m[3]);
    const minute = Number(m[4]);
    const second = Number(m[5] ?? 0);
    const half = m[6]?.toLowerCase();
    if (month < 0 || day < 1 || day > 31 || minute > 59 || second > 59) return 0;
    if (half) {
      if (hour < 1 || hour > 12) return 0;
      hour = (hour % 12) + (half === 'pm' ? 12 : 0);
    } else if (hour > 23) {
      return 0;
    }
    return new Date(now.getFullYear(), month, day, hour, minute, second).getTime();
  }
  // Only a text that names its year is handed to the date parser, which would
  // otherwise make up a year of its own.
  if (!/\d{4}/.test(s)) return 0;
  const t = Date.parse(s);
  return Number.isNaN(t) ? 0 : t;
}

function day(text: string): [number, number, number] | null {
  const m = /^(\d{4})-(\d{2})-(\d{2})$/.exec(text);
  return m ? [Number(m[1]), Number(m[2]) - 1, Number(m[3])] : null;
}

/** Midnight at the start of a YYYY-MM-DD day, local time; null for no day. */
export function dayStart(text: string): number | null {
  const d = day(text);
  return d ? new Date(d[0], d[1], d[2], 0, 0, 0, 0).getTime() : null;
}

/** The last millisecond of a YYYY-MM-DD day, local time; null for no day. */
export function dayEnd(text: string): number | null {
  const d = day(text);
  return d ? new Date(d[0], d[1], d[2], 23, 59, 59, 999).getTime() : null;
}
