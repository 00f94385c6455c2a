#pragma once
#include "config.h"

namespace tv {

// Opens the data directory, listens and serves until SIGINT or SIGTERM. Gives the process exit status.
int serve(const Config &config);

}  // namespace tv
