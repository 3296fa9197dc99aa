/** @type {import('tailwindcss').Config} */
const color = (name) => `var(--${name})`;

export default {
  content: ["./index.html", "./src/**/*.{ts,tsx}"],
  theme: {
    extend: {
      colors: {
        background: color("background"),
        foreground: color("foreground"),
        card: { DEFAULT: color("card"), foreground: color("card-foreground") },
        popover: { DEFAULT: color("popover"), foreground: color("popover-foreground") },
        primary: { DEFAULT: color("primary"), foreground: color("primary-foreground") },
        secondary: { DEFAULT: color("secondary"), foreground: color("secondary-foreground") },
        muted: { DEFAULT: color("muted"), foreground: color("muted-foreground") },
        accent: { DEFAULT: color("accent"), foreground: color("accent-foreground") },
        destructive: { DEFAULT: color("destructive"), foreground: color("destructive-foreground") },
        danger: color("danger-text"),
        notes: { foreground: color("notes-foreground") },
        border: color("border"),
        input: color("input"),
        field: color("field-border"),
        ring: color("ring"),
        "brand-from": color("brand-from"),
        "brand-to": color("brand-to"),
        "grafico-barra": color("grafico-barra"),
        go: { DEFAULT: color("go"), foreground: color("go-foreground") },
        rec: { DEFAULT: color("rec"), foreground: color("rec-foreground") },
        warning: { DEFAULT: color("warning"), surface: color("warning-surface"), foreground: color("warning-foreground") },
        "meter-off": color("meter-off"),
        mark: color("mark"),
      },
      borderRadius: {
        lg: "var(--radius)",
        md: "calc(var(--radius) - 2px)",
        sm: "calc(var(--radius) - 4px)",
      },
      fontFamily: {
        sans: ["Inter Variable", "Inter", "system-ui", "sans-serif"],
        display: ["Montserrat Variable", "Montserrat", "Inter Variable", "sans-serif"],
      },
      backgroundImage: {
        brand: "linear-gradient(135deg, var(--brand-from), var(--brand-to))",
      },
    },
  },
  plugins: [],
};
