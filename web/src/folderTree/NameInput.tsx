// The inline name input of a folder tree: it takes the focus with its text selected; Enter or
// leaving it commits the trimmed text, Escape cancels; it reports once.
import { useEffect, useRef } from "react";

export function NameInput({
  initial,
  placeholder,
  label,
  onConfirm,
  onCancel,
  indent = 0,
}: {
  initial: string;
  placeholder: string;
  label: string;
  onConfirm: (name: string) => void;
  onCancel: () => void;
  indent?: number;
}) {
  const input = useRef<HTMLInputElement>(null);
  const reported = useRef(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const confirm = () => {
    if (reported.current) return;
    reported.current = true;
    onConfirm((input.current?.value ?? "").trim());
  };
  const cancel = () => {
    if (reported.current) return;
    reported.current = true;
    onCancel();
  };
  return (
    <div className="py-0.5 pr-1" style={{ paddingLeft: indent + 4 }}>
      <input
        ref={input}
        data-testid="campo-de-nome"
        defaultValue={initial}
        placeholder={placeholder}
        aria-label={label}
        className="w-full rounded border border-ring bg-background px-1.5 py-0.5 text-sm outline-none"
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            confirm();
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            cancel();
          }
        }}
        onBlur={confirm}
      />
    </div>
  );
}
