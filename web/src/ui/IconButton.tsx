// A small square button that shows only an icon: its label is both its accessible name and
// its tooltip (a longer tooltip may be given).
import type { LucideIcon } from "lucide-react";
import type { ButtonHTMLAttributes, Ref } from "react";

export type IconButtonProps = Omit<ButtonHTMLAttributes<HTMLButtonElement>, "children" | "aria-label" | "type"> & {
  label: string;
  icon: LucideIcon;
  /** The icon's own classes (its size). */
  iconClassName?: string;
  /** While true the icon turns and the button is disabled (a refresh under way). */
  spinning?: boolean;
  ref?: Ref<HTMLButtonElement>;
};

export function IconButton({ label, icon: Icon, iconClassName = "h-4 w-4", spinning, className, title, disabled, ...rest }: IconButtonProps) {
  return (
    <button
      type="button"
      {...rest}
      disabled={disabled || spinning}
      className={className ? `header-button ${className}` : "header-button"}
      aria-label={label}
      title={title ?? label}
    >
      <Icon className={spinning ? `${iconClassName} animate-spin motion-reduce:animate-none` : iconClassName} aria-hidden />
    </button>
  );
}
