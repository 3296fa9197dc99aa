/** The ZEL mark on the brand gradient. */
export function Logo({ size, className = "" }: { size: number; className?: string }) {
  return (
    <div
      aria-hidden
      className={`flex shrink-0 items-center justify-center rounded-[28%] bg-brand font-display font-bold text-white ${className}`}
      style={{ width: size, height: size, fontSize: size * 0.5 }}
    >
      Z
    </div>
  );
}
