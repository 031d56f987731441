// The program's own lines for the faults that platform/ reports as values.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/files.h"
#include "platform/http.h"
#include "platform/line_input.h"

namespace tarnwick {

std::string program_text(const platform::HttpError& error);
std::string program_text(const platform::FileError& error);
std::string program_text(const platform::InputError& error);

/// Runs `call` and hands back what it returns. A fault that platform/ reports leaves as a
/// failure with the program's line for it: an HttpError stays an HttpError (a transport
/// failure, so callers still tell the network apart), the others become std::runtime_error.
/// Used right where a call goes down into platform/, so every message above is the program's.
template <class Call>
auto with_program_text(Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const platform::HttpError& error) {
    throw platform::HttpError(program_text(error));
  } catch (const platform::FileError& error) {
    throw std::runtime_error(program_text(error));
  } catch (const platform::InputError& error) {
    throw std::runtime_error(program_text(error));
  }
}

}  // namespace tarnwick
