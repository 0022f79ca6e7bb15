// The page the loopback server shows in the browser after the sign-in: texts in the interface
// language, the name and avatar from the address fragment, never interpreted as markup.
import { t } from "../i18n";

const escapeJson = (v: unknown) => JSON.stringify(v).replace(/</g, "\\u003c");
const escapeHtml = (s: string) => s.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`);

export function buildSuccessPage(lang: string): string {
  const config = {
    saluerRetour: t("welcome.oauthGreetingBack"),
    saluerBienvenue: t("welcome.oauthGreetingNew"),
    decompte: t("welcome.oauthReturnCountdown"),
    repli: t("welcome.oauthSuccessDesc"),
    secondes: 3,
  };
  return `<!doctype html>
<html lang="${escapeHtml(lang)}"><head><meta charset="utf-8"><title>Pellmora</title>
<style>body{margin:0;min-height:100vh;display:flex;align-items:center;justify-content:center;background:#0b0b10;color:#e8e8ec;font:16px system-ui,sans-serif}
main{text-align:center}#check{font-size:48px;color:#5ad38c}#avatar{width:72px;height:72px;border-radius:50%}h1{font-size:24px}
#salut[hidden],#avatar[hidden]{display:none}</style></head>
<body><main>
<div class="logo">Pellmora</div>
<div id="check">✓</div><img id="avatar" alt="" hidden>
<h1 id="title">${escapeHtml(t("welcome.oauthSuccess"))}</h1>
<p id="salut" hidden></p><p id="decompte"></p><div id="annonce" aria-live="polite" class="sr"></div>
</main>
<script type="application/json" id="config">${escapeJson(config)}</script>
<script>
(function () {
  var c = JSON.parse(document.getElementById("config").textContent);
  var fill = function (tpl, v) { var i = tpl.indexOf("%s"); return i < 0 ? tpl : tpl.slice(0, i) + v + tpl.slice(i + 2); };
  var p = new URLSearchParams(location.hash.replace(/^#/, ""));
  var name = "", avatar = "";
  try {
    var raw = p.get("u");
    if (raw) {
      var bytes = Uint8Array.from(atob(raw.replace(/-/g, "+").replace(/_/g, "/")), function (ch) { return ch.charCodeAt(0); });
      var u = JSON.parse(new TextDecoder().decode(bytes));
      if (u && typeof u.n === "string") name = u.n.trim().slice(0, 64);
      if (u && typeof u.i === "string" && u.i.indexOf("https://") === 0) avatar = u.i;
    }
  } catch (e) { name = ""; avatar = ""; }
  if (name) {
    var s = document.getElementById("salut");
    s.textContent = fill(p.get("neuf") === "1" ? c.saluerBienvenue : c.saluerRetour, name);
    s.hidden = false;
  }
  if (avatar) {
    var img = document.getElementById("avatar");
    img.onload = function () { img.hidden = false; document.getElementById("check").hidden = true; };
    img.src = avatar;
  }
  var left = c.secondes, line = document.getElementById("decompte");
  var tick = function () {
    if (left <= 0) { line.textContent = c.repli; document.getElementById("annonce").textContent = c.repli; return; }
    line.textContent = fill(c.decompte, String(left)); left--; setTimeout(tick, 1000);
  };
  tick();
})();
</script></body></html>`;
}
