/*
 * Takes a picture of one of the program's windows from its web view. draw() runs on a worker
 * thread and posts the view lookup and the snapshot request to the main loop. It then waits on a
 * future for at most kLimit. The snapshot callback converts WebKit's cairo surface to RGBA through
 * picture_of and fulfils the promise. Worker and callback share the Request, so the promise is
 * still alive if the worker has already timed out.
 */
#include "window_content.h"

#include <future>
#include <memory>
#include <string>

#include "main_thread.h"

namespace torvel {

namespace {

using capture::RgbaImage;
using Picture = capture::Result<RgbaImage>;

// The web process answers on the main loop; the worker that asked may have given up by then.
struct Request {
  // Shared by the waiting worker and the main-loop callback, and freed by whichever lets go last,
  // so a set_value after a timeout still writes into a live promise.
  std::promise<Picture> answer;
};

// Copies any surface that is not already an ARGB32 image into one, then converts it to RGBA; only
// the temporary copy is freed here, never the caller's surface.
Picture picture_of(cairo_surface_t* surface) {
  cairo_surface_t* image = surface;
  if (cairo_surface_get_type(surface) != CAIRO_SURFACE_TYPE_IMAGE ||
      cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32) {
    // Whatever WebKit drew into, it is read back as plain rows of pixels.
    double x1 = 0, y1 = 0, x2 = 0, y2 = 0;
    cairo_t* probe = cairo_create(surface);
    // The clip extents of a fresh context give the drawable area: a 800x600 surface yields 0,0 to
    // 800,600, so the copy below is 800x600.
    cairo_clip_extents(probe, &x1, &y1, &x2, &y2);
    cairo_destroy(probe);
    image = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(x2 - x1), static_cast<int>(y2 - y1));
    cairo_t* cr = cairo_create(image);
    // Offsetting by -x1,-y1 puts the extents' top-left corner at the copy's origin.
    cairo_set_source_surface(cr, surface, -x1, -y1);
    cairo_paint(cr);
    cairo_destroy(cr);
  }
  // Flushing before reading the data pointer makes pending drawing visible in memory.
  cairo_surface_flush(image);
  const int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  // Stays the answer when the image failed to be created or has zero width or height.
  Picture result = Picture::failure("The window's picture is empty.");
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS && width > 0 && height > 0) {
    result = capture::rgba_from_premultiplied_argb32(cairo_image_surface_get_data(image), static_cast<uint32_t>(width),
                                                     static_cast<uint32_t>(height),
                                                     static_cast<size_t>(cairo_image_surface_get_stride(image)));
  }
  // Only the copy made above is destroyed; the snapshot surface is freed by on_snapshot.
  if (image != surface) cairo_surface_destroy(image);
  return result;
}

// Main-loop completion of webkit_web_view_get_snapshot; adopting the heap shared_ptr from the user
// data releases it on every return path.
void on_snapshot(GObject* view, GAsyncResult* result, gpointer data) {
  std::unique_ptr<std::shared_ptr<Request>> request(static_cast<std::shared_ptr<Request>*>(data));
  GError* error = nullptr;
  cairo_surface_t* surface = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(view), result, &error);
  if (surface == nullptr) {
    (*request)->answer.set_value(Picture::failure(std::string("The window could not be drawn: ") +
                                                  (error != nullptr ? error->message : "no picture")));
    if (error != nullptr) g_error_free(error);
    return;
  }
  (*request)->answer.set_value(picture_of(surface));
  cairo_surface_destroy(surface);
}

}  // namespace

Picture WebViewWindowContent::draw(uint64_t window_id) {
  auto request = std::make_shared<Request>();
  auto answer = request->answer.get_future();
  // The lambda holds its own reference to request, so the promise outlives this function when it
  // returns early on a timeout.
  post_to_main([this, window_id, request] {
    WebKitWebView* view = find_view_(window_id);
    if (view == nullptr) {
      request->answer.set_value(Picture::failure("The window is not one of the program's."));
      return;
    }
    // What the window shows of the page now, drawn by the web process itself.
    webkit_web_view_get_snapshot(view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_NONE, nullptr,
                                 &on_snapshot, new std::shared_ptr<Request>(request));
  });
  // After a timeout the future is dropped; the main loop may still finish the snapshot later into
  // a promise nobody reads.
  if (answer.wait_for(kLimit) != std::future_status::ready) {
    return Picture::failure("The window did not draw its picture in time.");
  }
  return answer.get();
}

}  // namespace torvel
