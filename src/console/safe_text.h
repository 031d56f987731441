// Text that came from outside (a peer's answer, an error a peer provoked, a typed answer)
// made harmless to show on a terminal.
#pragma once

#include <string>
#include <string_view>

namespace tarnwick {

/// `text` with everything a terminal would act on written as an escape: tab, LF and CR as
/// "\t", "\n" and "\r", the other C0 controls and DEL as "\xNN", C1 controls and the bidi
/// overrides and isolates as "\uNNNN", and each byte that is not part of well-formed UTF-8
/// as "\xNN". Printable text, Chinese included, comes out unchanged. With `keep_line_feeds`
/// a LF stays a LF.
std::string safe_text(std::string_view text, bool keep_line_feeds = false);

}  // namespace tarnwick
