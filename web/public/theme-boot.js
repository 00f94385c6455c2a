// Runs before the first paint so that no window flashes in the wrong look.
(function () {
  var choice = "system";
  try {
    choice = localStorage.getItem("torvel.theme") || "system";
  } catch (e) {}
  var light = false;
  if (choice === "light") light = true;
  else if (choice !== "dark") {
    try {
      light = window.matchMedia("(prefers-color-scheme: light)").matches;
    } catch (e) {}
  }
  var root = document.documentElement;
  root.setAttribute("data-theme", light ? "light" : "dark");
  root.style.backgroundColor = light ? "#f4f7fb" : "#020926";
})();
