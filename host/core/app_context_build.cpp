/*
 * Fills an AppContext from build constants and the embedded page. It throws when the version text
 * is not three numbers or the page has no /index.html. try_build_app_context turns any such
 * exception into an error text instead of letting it escape.
 */
#include <stdexcept>

#include "app_context.h"
#include "build_config.h"
#include "embedded_document.h"

namespace torvel {

AppContext build_app_context() {
  AppContext ctx;
  ctx.product_name = "Torvel Vuredizar AI";
  ctx.description = "Torvel Vuredizar AI desktop app (Veridane)";
  ctx.identifier = TORVEL_IDENTIFIER;
  auto version = parse_version(TORVEL_VERSION);
  // TORVEL_VERSION is pasted into the message by string-literal concatenation, so it must expand
  // to a string literal.
  if (!version) throw std::runtime_error("the version text " TORVEL_VERSION " is not major.minor.patch");
  ctx.version = *version;
  ctx.origins = {TORVEL_API_BASE, TORVEL_WEBSITE_BASE};
  ctx.own_origin = "torvel://localhost";
  ctx.dev_server_origin = "http://localhost:3000";
  ctx.document = embedded_document();
  // An exact lookup, so the check needs a stored /index.html itself and not a path that the lookup
  // rules would map onto it.
  if (ctx.document.find_exact("/index.html") == nullptr) {
    throw std::runtime_error("the stored page has no /index.html");
  }
  ctx.index_script_hash = embedded_index_script_hash();
  return ctx;
}

AppContextBuild try_build_app_context() {
  AppContextBuild build;
  try {
    // The context is built by value, then moved into its heap allocation.
    build.context = std::make_unique<AppContext>(build_app_context());
  } catch (const std::exception& e) {
    build.error = e.what();
  } catch (...) {
    build.error = "unknown error";
  }
  return build;
}

}  // namespace torvel
