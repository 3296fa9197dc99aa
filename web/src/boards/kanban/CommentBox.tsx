// The text box of a card comment: "@" followed by what is typed at the cursor lists the people
// it matches (up to 8, the writer left out); Up and Down move in the list, Enter or Tab writes
// "@" + name + " " in place of what was typed, Esc closes the list. Ctrl+Enter (Cmd+Enter) sends;
// Esc with no list open gives up when the box can be given up.
import { useId, useState, type KeyboardEvent } from "react";
import type { Pessoa } from "./document";
import { consultaNoCursor, sugestoes, textoDaEscolha } from "./mentions";

export function CaixaDeComentario({
  valor,
  mudar,
  enviar,
  desistir,
  pessoas,
  eu,
  rotulo,
  placeholder,
  testId,
  className,
  autoFocus,
}: {
  valor: string;
  mudar: (texto: string) => void;
  enviar: () => void;
  desistir?: () => void;
  pessoas: Pessoa[];
  eu: string;
  rotulo: string;
  placeholder?: string;
  testId: string;
  className: string;
  autoFocus?: boolean;
}) {
  const lista = useId();
  const [cursor, setCursor] = useState<number | null>(null);
  const [ativa, setAtiva] = useState(0);
  const [fechada, setFechada] = useState(false);
  const consulta = cursor === null || fechada ? null : consultaNoCursor(valor, cursor);
  const achadas = consulta ? sugestoes(consulta.consulta, pessoas, eu) : [];
  const aberta = achadas.length > 0;
  const escolhida = Math.min(ativa, achadas.length - 1);

  const escolher = (p: Pessoa, campo: HTMLTextAreaElement) => {
    if (!consulta || cursor === null) return;
    const escrito = textoDaEscolha(p);
    const novo = valor.slice(0, consulta.inicio) + escrito + valor.slice(cursor);
    const depois = consulta.inicio + escrito.length;
    mudar(novo);
    setCursor(depois);
    requestAnimationFrame(() => campo.setSelectionRange(depois, depois));
  };
  const teclas = (e: KeyboardEvent<HTMLTextAreaElement>) => {
    if (aberta && (e.key === "ArrowDown" || e.key === "ArrowUp")) {
      e.preventDefault();
      setAtiva((escolhida + (e.key === "ArrowDown" ? 1 : achadas.length - 1)) % achadas.length);
    } else if (aberta && (e.key === "Enter" || e.key === "Tab") && !e.ctrlKey && !e.metaKey && !e.shiftKey) {
      e.preventDefault();
      escolher(achadas[escolhida], e.currentTarget);
    } else if (e.key === "Escape" && (aberta || desistir)) {
      e.preventDefault();
      e.stopPropagation();
      if (aberta) setFechada(true);
      else desistir!();
    } else if (e.key === "Enter" && (e.ctrlKey || e.metaKey)) {
      e.preventDefault();
      enviar();
    }
  };
  const seguir = (campo: HTMLTextAreaElement) => {
    if (campo.selectionStart !== cursor) setFechada(false);
    setCursor(campo.selectionStart);
  };

  return (
    <div className="relative">
      <textarea
        autoFocus={autoFocus}
        data-testid={testId}
        data-esc-proprio={aberta || desistir ? "" : undefined}
        value={valor}
        rows={2}
        placeholder={placeholder}
        aria-label={rotulo}
        aria-autocomplete="list"
        aria-controls={aberta ? lista : undefined}
        aria-activedescendant={aberta ? `${lista}-${escolhida}` : undefined}
        onChange={(e) => {
          mudar(e.target.value);
          setAtiva(0);
          setFechada(false);
          setCursor(e.target.selectionStart);
        }}
        onSelect={(e) => seguir(e.currentTarget)}
        onKeyDown={teclas}
        onBlur={() => setCursor(null)}
        className={className}
      />
      {aberta && (
        <ul id={lista} role="listbox" data-testid="sugestoes-de-mencao" className="absolute bottom-full left-0 z-10 mb-1 w-64 rounded-md border border-border bg-popover p-1 text-sm text-popover-foreground shadow-lg">
          {achadas.map((p, i) => (
            <li
              key={p.email}
              id={`${lista}-${i}`}
              role="option"
              aria-selected={i === escolhida}
              data-testid="sugestao-de-mencao"
              // Chosen before the box loses its focus.
              onMouseDown={(e) => {
                e.preventDefault();
                const campo = e.currentTarget.closest("div")?.querySelector("textarea");
                if (campo) escolher(p, campo);
              }}
              className={`cursor-pointer rounded px-2 py-1 ${i === escolhida ? "bg-accent text-accent-foreground" : ""}`}
            >
              <span className="font-medium">{p.nome}</span> <span className="text-xs text-muted-foreground">{p.email}</span>
            </li>
          ))}
        </ul>
      )}
    </div>
  );
}
