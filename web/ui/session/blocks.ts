// Long lists are drawn in fixed blocks of items. A browser keeps work for every element whose drawing it may
// skip (content-visibility: auto): it checks each of them against the viewport at every frame. Blocks keep
// that to a few dozen elements however long the interview, and let a list redraw only the block that changed.

export interface Block<T> {
  /** Stable while items are added at the growing end: the block's number counted from the other end. */
  key: number;
  items: T[];
}

/**
 * `list` cut into blocks of `size`. Counted from the start, the last block is the partial one; with
 * `fromEnd`, the first block is (for lists that grow at the front, such as newest-first answers).
 */
export function blocksOf<T>(list: readonly T[], size: number, fromEnd = false): Block<T>[] {
  const count = Math.ceil(list.length / size);
  const blocks: Block<T>[] = [];
  if (!fromEnd) {
    for (let key = 0; key < count; key++) blocks.push({ key, items: list.slice(key * size, (key + 1) * size) });
    return blocks;
  }
  // Every block but the first holds `size` items counted back from the list's end.
  for (let key = count - 1; key >= 0; key--) {
    const end = list.length - key * size;
    blocks.push({ key, items: list.slice(Math.max(0, end - size), end) });
  }
  return blocks;
}

/** The same items in the same order, by identity. */
export function sameItems<T>(a: readonly T[], b: readonly T[]): boolean {
  if (a === b) return true;
  if (a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}
