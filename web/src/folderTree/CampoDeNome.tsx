// The inline name input of a folder tree: it takes the focus with its text selected; Enter or
// leaving it commits the trimmed text, Escape cancels; it reports once.
import { useEffect, useRef } from "react";

export function CampoDeNome({
  inicial,
  placeholder,
  rotulo,
  onConfirmar,
  onCancelar,
  recuo = 0,
}: {
  inicial: string;
  placeholder: string;
  rotulo: string;
  onConfirmar: (nome: string) => void;
  onCancelar: () => void;
  recuo?: number;
}) {
  const input = useRef<HTMLInputElement>(null);
  const reportou = useRef(false);
  useEffect(() => {
    input.current?.focus();
    input.current?.select();
  }, []);
  const confirmar = () => {
    if (reportou.current) return;
    reportou.current = true;
    onConfirmar((input.current?.value ?? "").trim());
  };
  const cancelar = () => {
    if (reportou.current) return;
    reportou.current = true;
    onCancelar();
  };
  return (
    <div className="py-0.5 pr-1" style={{ paddingLeft: recuo + 4 }}>
      <input
        ref={input}
        data-testid="campo-de-nome"
        defaultValue={inicial}
        placeholder={placeholder}
        aria-label={rotulo}
        className="w-full rounded border border-ring bg-background px-1.5 py-0.5 text-sm outline-none"
        onKeyDown={(e) => {
          if (e.key === "Enter") {
            e.preventDefault();
            confirmar();
          } else if (e.key === "Escape") {
            e.preventDefault();
            e.stopPropagation();
            cancelar();
          }
        }}
        onBlur={confirmar}
      />
    </div>
  );
}
