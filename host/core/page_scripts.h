#pragma once
// Scripts the host adds to every page at document start, before any page script runs. The same scripts
// serve every web view: the bridge finds the channel its web view offers.

namespace torvel {

// The page side of the command bridge: window.__TORVEL_BRIDGE__ with invoke and listen. Only pages of
// the program's own origin get it; the native side checks the origin again on every call.
inline constexpr const char* kBridgeScript = R"JS(
(function () {
  if (location.protocol !== "torvel:" || window.__TORVEL_BRIDGE__) return;
  // WebKit answers a message with a promise of its reply and takes events as calls of __deliver.
  // WebView2 carries messages one way each: calls go out with an id, and the host posts back either
  // {reply: id, answer: envelope} or {event: name, payload: value}.
  function webviewChannel() {
    var webview = window.chrome && window.chrome.webview;
    if (!webview) return null;
    var pending = new Map();
    var nextCall = 1;
    webview.addEventListener("message", function (e) {
      var m = e.data;
      if (!m || typeof m !== "object") return;
      if (typeof m.reply === "number") {
        var settle = pending.get(m.reply);
        if (!settle) return;
        pending.delete(m.reply);
        settle(m.answer);
      } else if (typeof m.event === "string") {
        deliver(m.event, m.payload);
      }
    });
    return {
      postMessage: function (call) {
        return new Promise(function (resolve) {
          var id = nextCall++;
          pending.set(id, resolve);
          webview.postMessage({ id: id, cmd: call.cmd, args: call.args });
        });
      },
    };
  }
  var channel = (window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.torvel) ||
    webviewChannel();
  if (!channel) return;
  var handlers = new Map();
  var nextHandler = 1;
  // Deeper than this, arguments are not data a command could want; the walk below stops there too.
  var MAX_DEPTH = 64;
  function errorText(e) {
    return e && typeof e === "object" && "message" in e ? String(e.message) : String(e);
  }
  // What in `value` cannot travel as JSON, described for the user, or null when all of it can.
  function unsendable(value, depth, path) {
    var kind = typeof value;
    if (kind === "function") return "a function";
    if (kind === "symbol") return "a symbol";
    if (kind === "bigint") return "a BigInt";
    if (value === null || kind !== "object") return null;
    if (value === window || (typeof Window === "function" && value instanceof Window)) return "a window";
    if (typeof Node === "function" && value instanceof Node) return "a page element";
    if (depth > MAX_DEPTH) return "nesting deeper than " + MAX_DEPTH + " levels";
    if (path.indexOf(value) >= 0) return "a reference to itself";
    path.push(value);
    var keys = Object.keys(value);
    for (var i = 0; i < keys.length; i++) {
      var found = unsendable(value[keys[i]], depth + 1, path);
      if (found) return found;
    }
    path.pop();
    return null;
  }
  // Every call gets exactly one answer: arguments that cannot be sent are refused at once, and the host
  // answers with an envelope, so a failure text arrives whole (NUL characters included).
  function invoke(name, args) {
    var call;
    try {
      call = { cmd: String(name), args: args === undefined ? {} : args };
      var problem = unsendable(call.args, 1, []);
      if (problem) return Promise.reject("The arguments of " + call.cmd + " cannot be sent: they hold " + problem + ".");
      return Promise.resolve(channel.postMessage(call)).then(
        function (reply) {
          if (reply && typeof reply === "object" && "err" in reply) throw reply.err;
          return reply && typeof reply === "object" ? reply.ok : reply;
        },
        function (e) {
          throw errorText(e);
        });
    } catch (e) {
      return Promise.reject(errorText(e));
    }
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

// The body of the function that hands one native event to the page's listeners, called with the
// arguments `event` (its name) and `payload` (its JSON text).
inline constexpr const char* kDeliverEvent =
    "if (window.__TORVEL_BRIDGE__) window.__TORVEL_BRIDGE__.__deliver(event, JSON.parse(payload));";

}  // namespace torvel
