import { initials } from "../shell/AccountMenu";

/** A person's picture, or their initials on the brand gradient. */
export function Avatar({ name, image, size = 28 }: { name: string; image: string | null; size?: number }) {
  const style = { width: size, height: size, fontSize: Math.max(9, Math.round(size * 0.38)) };
  if (image) return <img src={image} alt="" aria-hidden className="shrink-0 rounded-full object-cover" style={style} />;
  return (
    <span aria-hidden className="initials flex shrink-0 items-center justify-center rounded-full font-semibold" style={style}>
      {initials(name)}
    </span>
  );
}
