// The look of a group or meeting type: an icon key and a colour key, drawn as a rounded
// square, and the picker that chooses the pair.
import {
  Anchor, Archive, Award, Banknote, Bell, Blocks, BookOpen, Boxes, Brain, Briefcase, Bug, Building2, Cable,
  Calendar, ChartColumn, ChartPie, Check, CircleDollarSign, ClipboardList, Clock, Cloud, Code, Cog, Compass, Cpu,
  Database, Factory, FileText, Flag, Flame, Folder, Funnel, Gauge, Gavel, GitBranch, Globe, GraduationCap, Hammer,
  Handshake, HardDrive, Hash, Headphones, Heart, Key, Layers, LifeBuoy, Lightbulb, Link, ListChecks, Lock, Map,
  Megaphone, MessageSquare, Mic, Milestone, Monitor, Moon, Network, Package, Palette, Pen, Phone, Plane, Plug,
  Presentation, Puzzle, Radar, Receipt, Recycle, Repeat, Rocket, Route, Ruler, Scale, Search, Server, Settings,
  Shapes, Shield, ShoppingCart, Signpost, Siren, Sparkles, Sprout, Star, Stethoscope, Sun, Table, Tag, Target,
  Telescope, Terminal, ThumbsUp, Timer, TrendingUp, Truck, Umbrella, UserCheck, Users, Video, Wallet, Waves,
  Workflow, Wrench, Zap, type LucideIcon,
} from "lucide-react";

/** Icon keys in picker order. */
export const ICONS: ReadonlyArray<readonly [string, LucideIcon]> = [
  ["hash", Hash], ["users", Users], ["mic", Mic], ["calendar", Calendar], ["target", Target],
  ["rocket", Rocket], ["flame", Flame], ["zap", Zap], ["star", Star], ["heart", Heart],
  ["sparkles", Sparkles], ["lightbulb", Lightbulb], ["compass", Compass], ["flag", Flag], ["award", Award],
  ["shield", Shield], ["scale", Scale], ["gauge", Gauge], ["trending", TrendingUp], ["repeat", Repeat],
  ["search", Search], ["bug", Bug], ["wrench", Wrench], ["clipboard", ClipboardList], ["checks", ListChecks],
  ["check", Check], ["chat", MessageSquare], ["present", Presentation], ["handshake", Handshake], ["shapes", Shapes],
  ["briefcase", Briefcase], ["building", Building2], ["factory", Factory], ["globe", Globe], ["map", Map],
  ["route", Route], ["signpost", Signpost], ["milestone", Milestone], ["anchor", Anchor], ["plane", Plane],
  ["truck", Truck], ["cart", ShoppingCart], ["package", Package], ["boxes", Boxes], ["archive", Archive],
  ["folder", Folder], ["file", FileText], ["table", Table], ["chart", ChartColumn], ["pie", ChartPie],
  ["database", Database], ["server", Server], ["cloud", Cloud], ["network", Network], ["cable", Cable],
  ["plug", Plug], ["cpu", Cpu], ["disk", HardDrive], ["monitor", Monitor], ["phone", Phone],
  ["code", Code], ["terminal", Terminal], ["branch", GitBranch], ["workflow", Workflow], ["layers", Layers],
  ["blocks", Blocks], ["puzzle", Puzzle], ["link", Link], ["cog", Cog], ["settings", Settings],
  ["hammer", Hammer], ["ruler", Ruler], ["pen", Pen], ["palette", Palette], ["book", BookOpen],
  ["graduation", GraduationCap], ["brain", Brain], ["telescope", Telescope], ["radar", Radar], ["filter", Funnel],
  ["tag", Tag], ["key", Key], ["lock", Lock], ["siren", Siren], ["bell", Bell],
  ["lifebuoy", LifeBuoy], ["umbrella", Umbrella], ["stethoscope", Stethoscope], ["gavel", Gavel], ["receipt", Receipt],
  ["wallet", Wallet], ["money", CircleDollarSign], ["banknote", Banknote], ["megaphone", Megaphone], ["video", Video],
  ["headphones", Headphones], ["usercheck", UserCheck], ["thumbsup", ThumbsUp], ["timer", Timer], ["clock", Clock],
  ["sprout", Sprout], ["recycle", Recycle], ["waves", Waves], ["sun", Sun], ["moon", Moon],
];

const ICON_BY_KEY: ReadonlyMap<string, LucideIcon> = new globalThis.Map(ICONS);

export interface LookColor {
  dot: string;
  soft: string;
  text: string;
}

function shade(hex: string): LookColor {
  return { dot: hex, soft: `${hex}26`, text: hex };
}

/** Colour keys in picker order (slate at shade 400, the others at 500). */
export const COLORS: ReadonlyArray<readonly [string, LookColor]> = [
  ["slate", shade("#94a3b8")],
  ["red", shade("#ef4444")],
  ["orange", shade("#f97316")],
  ["amber", shade("#f59e0b")],
  ["lime", shade("#84cc16")],
  ["emerald", shade("#10b981")],
  ["teal", shade("#14b8a6")],
  ["sky", shade("#0ea5e9")],
  ["violet", shade("#8b5cf6")],
  ["pink", shade("#ec4899")],
];

const COLOR_BY_KEY: ReadonlyMap<string, LookColor> = new globalThis.Map(COLORS);

/** The icon for a key; null or unknown keys show as hash. */
export function iconFor(key: string | null | undefined): LucideIcon {
  return (key && ICON_BY_KEY.get(key)) || Hash;
}

/** The colour for a key; null or unknown keys show as slate. */
export function colorFor(key: string | null | undefined): LookColor {
  return (key && COLOR_BY_KEY.get(key)) || COLOR_BY_KEY.get("slate")!;
}

/** Icon keys that contain the trimmed, lower-cased filter text. */
export function filterIcons(filter: string): string[] {
  const needle = filter.trim().toLowerCase();
  return ICONS.map(([key]) => key).filter((key) => key.includes(needle));
}

export type LookSize = "sm" | "md" | "lg";

const SIZES: Record<LookSize, { box: number; icon: number }> = {
  sm: { box: 20, icon: 12 },
  md: { box: 32, icon: 16 },
  lg: { box: 44, icon: 20 },
};

/** The rounded square with the icon on its colour's soft background. */
export function LookSquare({
  icon,
  color,
  size = "md",
  className = "",
}: {
  icon: string | null | undefined;
  color: string | null | undefined;
  size?: LookSize;
  className?: string;
}) {
  const Icon = iconFor(icon);
  const c = colorFor(color);
  const s = SIZES[size];
  return (
    <span
      aria-hidden
      data-icon={icon ?? ""}
      data-color={color ?? ""}
      className={`inline-flex shrink-0 items-center justify-center rounded-md ${className}`}
      style={{ width: s.box, height: s.box, background: c.soft, color: c.text }}
    >
      <Icon style={{ width: s.icon, height: s.icon }} />
    </span>
  );
}
