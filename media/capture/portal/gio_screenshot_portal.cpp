/*
 * Takes one screenshot through the desktop portal over D-Bus. Each call opens a private
 * session-bus connection and pushes its own main context as the thread default. It subscribes to
 * the Response signal at the request path it predicts from its handle token, and adds the match
 * rule for it synchronously. It then calls Screenshot and iterates the context until on_response
 * marks the shared Answer as arrived or the deadline fires. The RAII wrappers release connections,
 * errors and variants on every early return, and failures become the texts of
 * portal_call_failure_text or kPortalTimeoutText.
 */
#include "gio_screenshot_portal.h"

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <memory>

namespace torvel::capture {

namespace {

// unique_ptr deleters for GIO types: GObjects such as the connection are unreffed, while GErrors
// are freed and GVariants unreffed by their own calls.
struct GObjectUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Connection = std::unique_ptr<GDBusConnection, GObjectUnref>;

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using Error = std::unique_ptr<GError, ErrorFree>;

struct VariantUnref {
  void operator()(GVariant* value) const { g_variant_unref(value); }
};
using Variant = std::unique_ptr<GVariant, VariantUnref>;

// A main context made the calling thread's default for the life of the object, so that the signal
// subscriptions below deliver to it and not to the program's main loop.
class ThreadContext {
 public:
  // Signal subscriptions made while this context is the thread default run their callbacks on it,
  // so only the loop in take_screenshot dispatches on_response; popping before unref restores the
  // caller's previous default.
  ThreadContext() : context_(g_main_context_new()) { g_main_context_push_thread_default(context_); }
  ~ThreadContext() {
    g_main_context_pop_thread_default(context_);
    g_main_context_unref(context_);
  }
  // A copy would pop and unref the same context twice.
  ThreadContext(const ThreadContext&) = delete;
  ThreadContext& operator=(const ThreadContext&) = delete;
  GMainContext* get() const { return context_; }

 private:
  GMainContext* context_;
};

// These errors mean nothing owns the portal's name, or its owner lacks the object, interface or
// method, so they count as no portal and yield kNoPortalText; any other D-Bus error is reported by
// its message.
bool means_no_portal(const GError* error) {
  return g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_SERVICE_UNKNOWN) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_NAME_HAS_NO_OWNER) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_METHOD) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_INTERFACE) ||
         g_error_matches(error, G_DBUS_ERROR, G_DBUS_ERROR_UNKNOWN_OBJECT);
}

// Written by on_response and read by the wait loop on the same thread; arrived ends the wait even
// when the signal's body could not be read.
struct Answer {
  bool arrived = false;
  PortalResponse response;
};

void on_response(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar*, GVariant* parameters,
                 gpointer data) {
  auto* answer = static_cast<Answer*>(data);
  // A signal of the wrong shape still ends the wait, leaving code at its default 2, which counts
  // as a failed response.
  if (!g_variant_is_of_type(parameters, G_VARIANT_TYPE("(ua{sv})"))) {
    answer->arrived = true;
    return;
  }
  guint32 code = 2;
  GVariant* results = nullptr;
  // "@a{sv}" hands out a new reference to the results dictionary, hence the unref below; "&s" only
  // borrows the uri, so it is copied into response first. A missing or non-string "uri" leaves uri
  // as nullopt.
  g_variant_get(parameters, "(u@a{sv})", &code, &results);
  answer->response.code = code;
  const gchar* uri = nullptr;
  if (g_variant_lookup(results, "uri", "&s", &uri)) answer->response.uri = uri;
  g_variant_unref(results);
  answer->arrived = true;
}

// One subscription to a request's Response signal, ended with the object.
class ResponseSubscription {
 public:
  // G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE stops GIO from adding its own rule; add_match installs one
  // synchronously instead.
  ResponseSubscription(GDBusConnection* bus, const std::string& path, Answer& answer)
      : bus_(bus),
        id_(g_dbus_connection_signal_subscribe(bus, kPortalBusName, kRequestInterface, "Response", path.c_str(),
                                               nullptr, G_DBUS_SIGNAL_FLAGS_NO_MATCH_RULE, &on_response, &answer,
                                               nullptr)) {}
  // Unsubscribing here stops on_response from writing into an Answer that no longer exists.
  ~ResponseSubscription() { g_dbus_connection_signal_unsubscribe(bus_, id_); }
  ResponseSubscription(const ResponseSubscription&) = delete;
  ResponseSubscription& operator=(const ResponseSubscription&) = delete;

 private:
  GDBusConnection* bus_;
  guint id_;
};

// The match rule is added by hand: GIO would otherwise add it asynchronously, after the call below
// may already have been answered.
bool add_match(GDBusConnection* bus, const std::string& path, GError** error) {
  // The rule names the same sender, interface, member and path as the subscription, so the bus
  // forwards only this request's Response.
  const std::string rule = "type='signal',sender='" + std::string(kPortalBusName) + "',interface='" +
                           kRequestInterface + "',member='Response',path='" + path + "'";
  Variant reply(g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "AddMatch", g_variant_new("(s)", rule.c_str()),
                                            nullptr, G_DBUS_CALL_FLAGS_NONE, 10000, nullptr, error));
  // The reply's content is not needed; its presence means the bus accepted the rule, and on
  // failure GIO has filled error.
  return reply != nullptr;
}

// Fires on the private context once the timeout passes; G_SOURCE_REMOVE makes it run only once.
gboolean on_deadline(gpointer data) {
  *static_cast<bool*>(data) = true;
  return G_SOURCE_REMOVE;
}

}  // namespace

Result<PortalResponse> GioScreenshotPortal::take_screenshot() {
  // Shared by every call on every thread; the atomic increment gives each request of the process
  // its own serial, starting at 1.
  static std::atomic<uint64_t> serial{0};
  // Declared first so it is destroyed last, after the connection and subscription that were
  // created under it.
  ThreadContext context;

  GError* raw_error = nullptr;
  // With no bus address or no connection there is no portal to reach, so both failures pass true
  // and yield kNoPortalText.
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &raw_error);
  if (!address) {
    Error error(raw_error);
    return Result<PortalResponse>::failure(portal_call_failure_text(true, error->message));
  }
  // A private connection rather than the shared bus, so its signals belong to this thread's
  // context; MESSAGE_BUS_CONNECTION registers with the bus and gives the unique name used next.
  Connection bus(g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &raw_error));
  // Freed before the check so both paths release it.
  g_free(address);
  if (!bus) {
    Error error(raw_error);
    return Result<PortalResponse>::failure(portal_call_failure_text(true, error->message));
  }

  const std::string token = portal_handle_token(static_cast<uint32_t>(getpid()), ++serial);
  // The portal builds the request path from the caller's unique name and the token, so subscribing
  // before the call means a Response sent right after it cannot be missed.
  const std::string expected_path = portal_request_path(g_dbus_connection_get_unique_name(bus.get()), token);
  Answer answer;
  auto subscription = std::make_unique<ResponseSubscription>(bus.get(), expected_path, answer);
  // The bus is reachable here, so the failure passes false and its D-Bus message is named.
  if (!add_match(bus.get(), expected_path, &raw_error)) {
    Error error(raw_error);
    return Result<PortalResponse>::failure(portal_call_failure_text(false, error->message));
  }

  // handle_token lets the portal use the predicted path; modal and interactive are both false.
  GVariantBuilder options;
  g_variant_builder_init(&options, G_VARIANT_TYPE_VARDICT);
  g_variant_builder_add(&options, "{sv}", "handle_token", g_variant_new_string(token.c_str()));
  g_variant_builder_add(&options, "{sv}", "modal", g_variant_new_boolean(FALSE));
  g_variant_builder_add(&options, "{sv}", "interactive", g_variant_new_boolean(FALSE));
  // The call itself returns at once with the request's path; the picture comes with its Response.
  Variant reply(g_dbus_connection_call_sync(bus.get(), kPortalBusName, kPortalObjectPath, kScreenshotInterface,
                                            "Screenshot", g_variant_new("(sa{sv})", "", &options),
                                            G_VARIANT_TYPE("(o)"), G_DBUS_CALL_FLAGS_NONE, 30000, nullptr,
                                            &raw_error));
  if (!reply) {
    Error error(raw_error);
    // Removes GDBus's remote-error prefix so the message named in the failure text is the portal's
    // own.
    g_dbus_error_strip_remote_error(error.get());
    return Result<PortalResponse>::failure(portal_call_failure_text(means_no_portal(error.get()), error->message));
  }
  // "&o" borrows from reply, so the path is copied before reply is freed.
  const gchar* handle = nullptr;
  g_variant_get(reply.get(), "(&o)", &handle);
  const std::string request_path = handle;
  // If the Response already came at the expected path, nothing more is needed; otherwise the
  // subscription moves to the returned path. A failed second AddMatch is ignored and the deadline
  // then ends the wait.
  if (request_path != expected_path && !answer.arrived) {
    // A portal older than handle tokens chose its own path.
    subscription.reset();
    subscription = std::make_unique<ResponseSubscription>(bus.get(), request_path, answer);
    if (!add_match(bus.get(), request_path, &raw_error)) g_clear_error(&raw_error);
  }

  bool late = false;
  // answer_within_ defaults to two minutes, the time named in kPortalTimeoutText.
  GSource* deadline = g_timeout_source_new(static_cast<guint>(answer_within_.count()));
  g_source_set_callback(deadline, &on_deadline, &late, nullptr);
  g_source_attach(deadline, context.get());
  while (!answer.arrived && !late) g_main_context_iteration(context.get(), TRUE);
  // Destroying the source detaches it from the context if it has not fired, so on_deadline cannot
  // write to late after this frame is gone.
  g_source_destroy(deadline);
  g_source_unref(deadline);

  // Close asks the portal to end the pending request; its reply or error is ignored and the
  // timeout text is returned either way.
  if (!answer.arrived) {
    // Closes the dialog the user did not answer.
    Variant closed(g_dbus_connection_call_sync(bus.get(), kPortalBusName, request_path.c_str(), kRequestInterface,
                                               "Close", nullptr, nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
                                               nullptr));
    return Result<PortalResponse>::failure(kPortalTimeoutText);
  }
  // Codes 1 and above are returned as a successful call here; screenshot_file turns the code into
  // a refusal or failure.
  return answer.response;
}

}  // namespace torvel::capture
