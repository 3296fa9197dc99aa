/*
 * Builds the page shown after sign-in as one string: a fixed head with the fonts put in, the mark,
 * a heading and a line chosen by the outcome, and a script. Both languages are written into the
 * markup, Portuguese as the visible text and English in data-en attributes, and the script swaps
 * them in the browser. Only the chosen texts depend on the outcome; the font block is built once
 * and reused.
 */
#include "auth/callback_page.hpp"

#include "auth/settings.hpp"
#include "config/assets.hpp"
#include "lib/base64.hpp"

#include <string_view>

namespace zel::auth {

namespace {

// Ends with two div elements still open, which callback_page closes. The svg groups are left empty
// for the script to fill.
constexpr std::string_view page_head = R"HTML(<!doctype html>
<html lang="pt-BR">
<head>
<meta charset="utf-8">
<meta name="viewport" content="width=device-width, initial-scale=1">
<title>ZEL</title>
<style>
:root {
  --bg: #faf9f5; --card: #ffffff; --text: #1c1b19; --muted: #71695d;
  --brand-from: #f7941e; --brand-to: #f4354a;
}
@media (prefers-color-scheme: dark) {
  :root { --bg: #1f1e1c; --card: #2a2926; --text: #eceae4; --muted: #a39c90; }
}
* { box-sizing: border-box; }
html, body { margin: 0; }
body {
  display: grid; place-items: center; min-height: 100vh; padding: 24px;
  background: var(--bg); color: var(--text);
  font-family: "Inter Variable", ui-sans-serif, system-ui, -apple-system, "Segoe UI", sans-serif;
  -webkit-font-smoothing: antialiased;
}
#sky {
  position: fixed; inset: 0; width: 100%; height: 100%;
  color: var(--text); opacity: 0.07; pointer-events: none;
}
.frame {
  position: relative; width: 100%; max-width: 470px; padding: 1.5px; border-radius: 26px;
  background: linear-gradient(135deg, var(--brand-from) 0%, var(--brand-to) 45%,
    color-mix(in oklab, var(--brand-from) 60%, transparent) 100%);
  box-shadow: 0 28px 80px -28px rgba(0, 0, 0, 0.45);
}
.card {
  border-radius: 24.5px; padding: 48px 40px; background: var(--card); text-align: center;
}
.mark {
  display: flex; align-items: center; justify-content: center; margin: 0 auto;
  width: 88px; height: 88px; border-radius: 28%;
  background: linear-gradient(135deg, var(--brand-from), var(--brand-to)); color: #fff;
  font: 700 44px/1 "Montserrat Variable", "Inter Variable", ui-sans-serif, system-ui, sans-serif;
  user-select: none; -webkit-user-select: none;
}
h1 {
  margin: 20px 0 0; font-size: 2.5rem; line-height: 1.1; letter-spacing: -0.02em; font-weight: 600;
  font-family: "Montserrat Variable", "Inter Variable", ui-sans-serif, system-ui, sans-serif;
}
p { margin: 12px auto 0; max-width: 19rem; font-size: 0.9375rem; line-height: 1.6; color: var(--muted); }
</style>
%FONTS%</head>
<body>
<svg id="sky" viewBox="0 0 1200 800" preserveAspectRatio="xMidYMid slice" aria-hidden="true">
<g fill="none" stroke="currentColor" stroke-width="1" id="lines"></g>
<g fill="currentColor" id="dots"></g>
</svg>
<div class="frame"><div class="card">
)HTML";

// Each entry of P is a point: x, y, radius, seconds per turn and starting angle. It moves on an
// ellipse 0.7 times as high as wide, so at t = 0 the first one stands at (-40 + 16, 210) = (-24,
// 210). L lists indexes into P, one list per line drawn, so removing or reordering points means
// renumbering L. When reduced motion is asked for, the radii become 0 and a single still frame is
// drawn.
constexpr std::string_view page_script = R"HTML(<script>
(function () {
  var lang = (navigator.language || "").toLowerCase();
  if (lang.indexOf("pt") !== 0) {
    document.documentElement.lang = "en";
    document.getElementById("heading").textContent = document.getElementById("heading").dataset.en;
    document.getElementById("line").textContent = document.getElementById("line").dataset.en;
  }
  var P = [[-40,210,16,19,0.0],[300,40,13,23,1.1],[640,300,18,17,2.3],[980,90,14,26,0.7],[1260,260,16,21,3.4],
           [-40,690,15,24,1.9],[240,520,17,18,2.8],[520,760,14,22,0.4],[900,470,18,20,3.9],[1260,620,15,25,1.3],
           [180,-40,12,27,2.1],[470,840,13,16,0.9],[1030,840,14,28,3.1],[1050,-40,12,15,2.6]];
  var L = [[0,1,2,3,4],[5,6,7,8,9],[10,1,6,7,11],[3,8,12],[2,7],[1,2,8],[13,3]];
  var ns = "http://www.w3.org/2000/svg";
  var dots = document.getElementById("dots"), lines = document.getElementById("lines");
  var circles = P.map(function () {
    var c = document.createElementNS(ns, "circle");
    c.setAttribute("r", "2"); c.setAttribute("opacity", "0.6"); dots.appendChild(c); return c;
  });
  var polys = L.map(function () {
    var p = document.createElementNS(ns, "polyline"); lines.appendChild(p); return p;
  });
  function draw(t) {
    var at = P.map(function (p) {
      var angle = 2 * Math.PI * t / p[3] + p[4];
      return [(p[0] + Math.cos(angle) * p[2]).toFixed(1), (p[1] + Math.sin(angle) * p[2] * 0.7).toFixed(1)];
    });
    circles.forEach(function (c, i) { c.setAttribute("cx", at[i][0]); c.setAttribute("cy", at[i][1]); });
    polys.forEach(function (p, i) {
      p.setAttribute("points", L[i].map(function (k) { return at[k][0] + "," + at[k][1]; }).join(" "));
    });
  }
  var still = window.matchMedia && window.matchMedia("(prefers-reduced-motion: reduce)").matches;
  if (still) {
    P.forEach(function (p) { p[2] = 0; });
    draw(0);
    return;
  }
  var start = performance.now();
  function frame(now) { draw((now - start) / 1000); requestAnimationFrame(frame); }
  draw(0);
  requestAnimationFrame(frame);
})();
</script>
)HTML";

// The interface's own fonts (their Latin sets cover both languages), inlined: the listener
// closes once it has answered, so the page can fetch nothing later. A build without the
// interface's files falls back to the system's fonts.
std::string font_faces() {
    // Built on the first call and kept until the process ends, so the fonts are unpacked and
    // encoded once; concurrent first callers wait for that one run.
    static const std::string faces = [] {
        const std::pair<std::string_view, std::string_view> fonts[] = {
            {"Inter Variable", "/assets/inter-latin-wght-normal-"},
            {"Montserrat Variable", "/assets/montserrat-latin-wght-normal-"},
        };
        const auto& assets = config::interface_assets();
        std::string css;
        for (auto [family, prefix] : fonts) {
            for (auto path : assets.paths()) {
                // The middle of the file name is left open, so a font is found by its two ends and
                // not by an exact name.
                if (!path.starts_with(prefix) || !path.ends_with(".woff2")) continue;
                auto asset = assets.find(path);
                auto bytes = asset ? config::decompress(*asset) : std::nullopt;
                // A match that cannot be unpacked ends the search for this family only; the other
                // family is still tried.
                if (!bytes) break;
                css += "@font-face { font-family: \"" + std::string(family) +
                       "\"; font-style: normal; font-weight: 100 900; font-display: block; src: url(data:font/woff2;base64," +
                       lib::base64_encode(*bytes) + ") format(\"woff2\"); }\n";
                // One file per family is enough, as the rule above declares it for all weights
                // from 100 to 900.
                break;
            }
        }
        // With no font found this is empty, and the marker simply disappears from the page.
        return css.empty() ? css : "<style>\n" + css + "</style>\n";
    }();
    return faces;
}

// Covers both places the texts go, element content and double-quoted attributes. Each input
// character is handled once, so the ampersand of an entity just written is not escaped again:
// "You're" becomes "You&#39;re".
std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

// Both languages travel together because the page is built before the browser's language is known.
struct Texts {
    std::string heading_pt, heading_en, line_pt, line_en;
};

Texts texts_for(const std::optional<AuthError>& failure) {
    if (!failure)
        return {"Login concluído", "You're signed in", "Pode fechar esta janela e voltar ao ZEL Desktop.",
                "You can close this window and go back to ZEL Desktop."};
    // The heading is the same for each failure. The lines start empty, so each branch below has to
    // set both, or the page would show an empty paragraph.
    Texts t{"Login não concluído", "Sign-in failed", "", ""};
    switch (failure->kind()) {
    case AuthErrorKind::Denied:
        t.line_pt = "O login foi cancelado ou negado. Volte ao ZEL Desktop para tentar de novo.";
        t.line_en = "Sign-in was canceled or denied. Go back to ZEL Desktop to try again.";
        break;
    case AuthErrorKind::StateMismatch:
        t.line_pt = "Esta resposta não corresponde ao login em andamento. Volte ao ZEL Desktop e tente de novo.";
        t.line_en = "This answer does not match the sign-in in progress. Go back to ZEL Desktop and try again.";
        break;
    case AuthErrorKind::DomainNotAllowed: {
        // Read once, so both languages name the same domain. It goes in as it is, since
        // callback_page escapes the finished line.
        auto domain = allowed_domain();
        t.line_pt = "Esta conta não pertence ao domínio permitido (" + domain + "). Entre com a conta da organização.";
        t.line_en = "This account is outside the allowed domain (" + domain + "). Sign in with your organization's account.";
        break;
    }
    // Also takes kinds added later, which show this general line until they get a case of their
    // own.
    default:
        t.line_pt = "Não foi possível concluir o login. Volte ao ZEL Desktop e tente de novo.";
        t.line_en = "Sign-in could not be completed. Go back to ZEL Desktop and try again.";
        break;
    }
    return t;
}

} // namespace

std::string callback_page(const std::optional<AuthError>& failure) {
    auto t = texts_for(failure);
    std::string html(page_head);
    // 7 is the length of the marker. It must stay in page_head: without it find gives npos, and
    // replace throws std::out_of_range.
    html.replace(html.find("%FONTS%"), 7, font_faces());
    // The product mark as the interface draws it: the letter on the brand gradient.
    html += "<div class=\"mark\" role=\"img\" aria-label=\"Velmora\">Z</div>\n";
    // The script finds this element and the next by their ids and copies data-en over the text, so
    // ids and attribute must match it. If scripts are off, the Portuguese stays.
    html += "<h1 id=\"heading\" data-en=\"" + escape(t.heading_en) + "\">" + escape(t.heading_pt) + "</h1>\n";
    html += "<p id=\"line\" data-en=\"" + escape(t.line_en) + "\">" + escape(t.line_pt) + "</p>\n";
    html += "</div></div>\n";
    // Runs as soon as the browser reaches it, so it has to come after the heading, the line and
    // the svg groups it looks up.
    html += page_script;
    html += "</body>\n</html>\n";
    return html;
}

} // namespace zel::auth
