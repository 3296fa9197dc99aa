// An image address drawn as a mask in the current text colour (a plug-in's icon), so it
// follows the theme like the built-in icons do.
export function MaskIcon({ url, className }: { url: string; className?: string }) {
  const image = `url("${url}")`;
  return (
    <span
      aria-hidden
      className={`bg-current ${className ?? ""}`}
      style={{
        maskImage: image,
        WebkitMaskImage: image,
        maskSize: "contain",
        WebkitMaskSize: "contain",
        maskRepeat: "no-repeat",
        WebkitMaskRepeat: "no-repeat",
        maskPosition: "center",
        WebkitMaskPosition: "center",
      }}
    />
  );
}
