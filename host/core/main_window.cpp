/*
 * Fills a fixed WindowSpec for the main window; unset fields keep their defaults, such as no
 * keep-above.
 */
#include "main_window.h"

namespace torvel {

WindowSpec main_window_description() {
  WindowSpec spec;
  spec.label = "main";
  spec.page_path = "index.html";
  spec.title = "Torvel Vuredizar AI";
  spec.width = 1200;
  spec.height = 800;
  spec.min_width = 780;
  spec.min_height = 560;
  spec.main_window_link_rules = true;
  return spec;
}

}  // namespace torvel
