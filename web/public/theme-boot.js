// Runs before the first paint (a blocking script in the page's head): the document takes the
// stored theme at once, so a light theme never flashes dark while the interface's module loads.
// The module repeats this step, and the theme provider follows later changes.
(function () {
  var theme = null;
  try {
    theme = window.localStorage.getItem("zel.theme");
  } catch (e) {
    theme = null;
  }
  if (theme !== "light" && theme !== "dark" && theme !== "velmora") {
    var dark = false;
    try {
      dark = window.matchMedia("(prefers-color-scheme: dark)").matches;
    } catch (e) {
      dark = false;
    }
    theme = dark ? "dark" : "light";
  }
  document.documentElement.setAttribute("data-theme", theme);
})();
