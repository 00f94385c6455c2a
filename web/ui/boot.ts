// The page's entry. Parsing and running the page's code takes long enough that, started at once, it
// holds back the engine's first paint of the start-up shell in index.html until the page has rendered.
// The code is therefore asked for at the first frame, which the engine paints while the code is on its
// way. A window that is not drawn gets no frames, so a timer starts it there.

const FALLBACK_MS = 200;

let started = false;
function start(): void {
  if (started) return;
  started = true;
  import("./main").catch((error: unknown) => {
    // Left as it is, the shell would say "Loading…" for ever.
    console.error("The page could not be started:", error);
    const shell = document.querySelector("#tv-boot p");
    if (shell) shell.textContent = "Torvel could not start. Please restart it.";
  });
}

requestAnimationFrame(start);
setTimeout(start, FALLBACK_MS);

export {};
