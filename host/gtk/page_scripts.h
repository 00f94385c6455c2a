#pragma once
// Scripts the host adds to every page at document start, before any page script runs.

namespace torvel {

// The page side of the command bridge: window.__TORVEL_BRIDGE__ with invoke and listen. Only pages of
// the program's own origin get it; the native side checks the origin again on every call.
inline constexpr const char* kBridgeScript = R"JS(
(function () {
  if (location.protocol !== "torvel:" || window.__TORVEL_BRIDGE__) return;
  var channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.torvel;
  if (!channel) return;
  var handlers = new Map();
  var nextHandler = 1;
  function invoke(name, args) {
    return channel.postMessage({ cmd: String(name), args: args === undefined ? {} : args }).catch(function (e) {
      throw e && typeof e === "object" && "message" in e ? String(e.message) : String(e);
    });
  }
  function listen(event, handler) {
    var id = nextHandler++;
    handlers.set(id, { event: event, handler: handler });
    return invoke("plugin:event|listen", { event: event, target: { kind: "Any" }, handler: id }).then(
      function (eventId) {
        return function () {
          if (!handlers.delete(id)) return;
          invoke("plugin:event|unlisten", { event: event, eventId: eventId }).catch(function () {});
        };
      },
      function (e) {
        handlers.delete(id);
        throw e;
      });
  }
  function deliver(event, payload) {
    handlers.forEach(function (entry) {
      if (entry.event !== event) return;
      try {
        entry.handler(payload);
      } catch (e) {
        console.error(e);
      }
    });
  }
  Object.defineProperty(window, "__TORVEL_BRIDGE__", {
    value: Object.freeze({ invoke: invoke, listen: listen, __deliver: deliver }),
    configurable: false,
    writable: false,
  });
})();
)JS";

// The link opener's click rule: a link that asks for a new window (target "_blank", or Ctrl/Shift held)
// to a web, mail or telephone address goes to the system's default handler.
inline constexpr const char* kLinkOpenerScript = R"JS(
(function () {
  if (location.protocol !== "torvel:" || !window.__TORVEL_BRIDGE__) return;
  document.addEventListener("click", function (e) {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    var path = typeof e.composedPath === "function" ? e.composedPath() : [];
    var anchor = null;
    for (var i = 0; i < path.length; i++) {
      var node = path[i];
      if (node && node.tagName && node.tagName.toUpperCase() === "A") { anchor = node; break; }
    }
    if (!anchor || !anchor.href) return;
    if (anchor.target !== "_blank" && !e.ctrlKey && !e.shiftKey) return;
    var url;
    try { url = new URL(anchor.href); } catch (err) { return; }
    if (["http:", "https:", "mailto:", "tel:"].indexOf(url.protocol) < 0) return;
    e.preventDefault();
    window.__TORVEL_BRIDGE__.invoke("plugin:opener|open_url", { url: url.href }).catch(function () {});
  });
})();
)JS";

}  // namespace torvel
