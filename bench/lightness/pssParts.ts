import { readFileSync } from "node:fs";

/** The largest parts of a process's PSS, in MiB: each library or file by name, the rest as its kind. */
export function pssParts(pid: number, count = 8): string {
  const parts = new Map<string, number>();
  let name = "";
  try {
    for (const line of readFileSync(`/proc/${pid}/smaps`, "utf8").split("\n")) {
      const mapping = line.match(/^[0-9a-f]+-[0-9a-f]+ \S+ \S+ \S+ \S+\s*(.*)$/);
      if (mapping) {
        const path = mapping[1].trim();
        name = path === "" ? "[anonymous]" : path.startsWith("/memfd:") ? "[memfd]" : path.replace(/^.*\//, "");
        continue;
      }
      const pss = line.match(/^Pss:\s+(\d+) kB$/);
      if (pss) parts.set(name, (parts.get(name) ?? 0) + Number(pss[1]) / 1024);
    }
  } catch {
    return "";
  }
  return [...parts]
    .sort((a, b) => b[1] - a[1])
    .slice(0, count)
    .map(([part, mib]) => `${part} ${mib.toFixed(1)}`)
    .join(", ");
}

