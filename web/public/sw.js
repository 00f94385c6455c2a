// Offline cache worker. Its request rules arrive with the page frame; until then it only takes control.
self.addEventListener("install", () => self.skipWaiting());
self.addEventListener("activate", (event) => event.waitUntil(self.clients.claim()));
