// The order numbers of columns and cards. Only what must move gets a new number: of the items
// that keep theirs, the longest run already in increasing order stays put, and the others take
// values between their kept neighbours.

export interface OrderedItem {
  id: string;
  /** Its current number; null for an item that must take a new one (new, or moved in). */
  order: number | null;
}

/** Positions (in the list) of a longest strictly increasing run of the kept numbers. */
function longestIncreasingRun(items: OrderedItem[]): Set<number> {
  const positions: number[] = [];
  const values: number[] = [];
  items.forEach((item, i) => {
    if (item.order !== null && Number.isFinite(item.order)) {
      positions.push(i);
      values.push(item.order);
    }
  });
  // Patience sorting with predecessors: O(n log n).
  const tails: number[] = []; // index into valores of the smallest tail of each length
  const previous = new Array<number>(values.length).fill(-1);
  for (let k = 0; k < values.length; k++) {
    let lo = 0;
    let hi = tails.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (values[tails[mid]] < values[k]) lo = mid + 1;
      else hi = mid;
    }
    if (lo > 0) previous[k] = tails[lo - 1];
    tails[lo] = k;
  }
  const kept = new Set<number>();
  for (let k = tails.length ? tails[tails.length - 1] : -1; k >= 0; k = previous[k]) kept.add(positions[k]);
  return kept;
}

/**
 * The new numbers the items of a list need so that their numbers follow the list's order:
 * only the items that must change are in the answer.
 */
export function newOrders(items: OrderedItem[]): Map<string, number> {
  const kept = longestIncreasingRun(items);
  const updated = new Map<string, number>();
  let i = 0;
  while (i < items.length) {
    if (kept.has(i)) {
      i++;
      continue;
    }
    const start = i;
    while (i < items.length && !kept.has(i)) i++;
    const c = i - start;
    const p = start > 0 ? (items[start - 1].order as number) : null;
    const n = i < items.length ? (items[i].order as number) : null;
    for (let d = 0; d < c; d++) {
      let value: number;
      if (p !== null && n !== null) value = p + ((n - p) * (d + 1)) / (c + 1);
      else if (n !== null) value = n - (c - d);
      else if (p !== null) value = p + d + 1;
      else value = d + 1;
      updated.set(items[start + d].id, value);
    }
  }
  return updated;
}

/**
 * The number an item takes when it moves one place up (-1) or down (+1) in a list sorted by
 * number: the midpoint between the neighbour it passes and the next one beyond it, or that
 * neighbour's number ∓ 1 at the ends. Null when it cannot move that way.
 */
export function oneStep(orders: number[], index: number, direction: -1 | 1): number | null {
  const neighbour = index + direction;
  if (neighbour < 0 || neighbour >= orders.length) return null;
  const beyond = neighbour + direction;
  if (beyond < 0 || beyond >= orders.length) return orders[neighbour] + direction;
  return (orders[neighbour] + orders[beyond]) / 2;
}
