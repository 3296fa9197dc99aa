import { isRemote, safeUrl } from "./addresses";

describe("addresses in AI text", () => {
  it.each([
    ["https://velmora.com/a", "https://velmora.com/a"],
    ["HTTP://velmora.com", "HTTP://velmora.com"],
    ["mailto:ana@velmora.com", "mailto:ana@velmora.com"],
    ["MailTo:ana@velmora.com", "MailTo:ana@velmora.com"],
    ["irc://irc.example/x", "irc://irc.example/x"],
    ["ircs://irc.example/x", "ircs://irc.example/x"],
    ["xmpp:ana@velmora.com", "xmpp:ana@velmora.com"],
    ["javascript:alert(1)", ""],
    ["JavaScript:alert(1)", ""],
    ["vbscript:x", ""],
    ["data:text/html,<script>x</script>", ""],
    ["file:///etc/passwd", ""],
    ["zel-img:abc", "zel-img:abc"],
    ["/notas/1", "/notas/1"],
    ["#secao", "#secao"],
    ["relativo/a:b", "relativo/a:b"],
    ["?q=a:b", "?q=a:b"],
    ["sem-esquema", "sem-esquema"],
  ])("a link to %s keeps %s", (url, kept) => {
    expect(safeUrl(url)).toBe(kept);
  });

  it("lets images carry their bytes, and only images", () => {
    expect(safeUrl("data:image/png;base64,AAAA", true)).toBe("data:image/png;base64,AAAA");
    expect(safeUrl("data:image/png;base64,AAAA")).toBe("");
    expect(safeUrl("data:text/plain,x", true)).toBe("");
  });

  it("tells addresses fetched from outside", () => {
    expect(isRemote("https://a/b.png")).toBe(true);
    expect(isRemote("//a/b.png")).toBe(true);
    expect(isRemote("data:image/png;base64,AAAA")).toBe(false);
    expect(isRemote("/local.png")).toBe(false);
  });
});
