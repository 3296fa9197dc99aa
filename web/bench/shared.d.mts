// The types of shared.mjs, for the bench pages.
export declare const KANBAN_COLUMNS: number;
export declare function kanbanUpdate(cards: number, options?: { marked?: number }): Uint8Array;
export declare function percentile(values: readonly number[], p: number): number;
export declare function summary(values: readonly number[]): { p50: number; p99: number; max: number };
