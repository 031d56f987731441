// The stand-in's HTTP routes: the points service's own, and the test controls under "/__".
#pragma once

#include <httplib.h>

#include "points_book.h"

namespace points_standin {

/// Registers every route on `server`; `book` must outlive it.
void install_routes(httplib::Server& server, PointsBook& book);

}  // namespace points_standin
