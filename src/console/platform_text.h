// The program's own lines for the faults that platform/ reports as values.
#pragma once

#include <stdexcept>
#include <string>

#include "platform/files.h"
#include "platform/http.h"
#include "platform/line_input.h"

namespace tarnwick {

/// The program's line for each fault platform/ reports: the one table of their words (what
/// platform/ itself says is its own English, never shown where the program has words).
std::string program_text(const platform::HttpError& error);
std::string program_text(const platform::FileError& error);
std::string program_text(const platform::InputError& error);

/// What went wrong with the file of `error`, without its path, for a line that names the file
/// its own way: "不是普通文件", "读取失败: 没有权限".
std::string file_reason(const platform::FileError& error);

/// The system's error `error` in the program's words where it has them ("没有权限"), else
/// the system's own text.
std::string errno_text(int error);

/// Whether `error` is a TLS fault that the CA certificates in use decide (a certificate none of
/// them vouches for, or certificates that cannot be read), where saying which ones were used
/// helps; not a name, a date or a handshake that no CA would change.
bool turns_on_ca_certificates(const platform::HttpError& error);

/// Runs `call` and hands back what it returns. A fault that platform/ reports leaves as the
/// same fault, of the same type and with the same facts, worded as the program words it, so
/// that callers still tell a file from the network and decide on the facts. Used right where
/// a call goes down into platform/, so every message above is the program's.
template <class Call>
auto with_program_text(Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const platform::HttpError& error) {
    throw error.reworded(program_text(error));
  } catch (const platform::FileError& error) {
    throw error.reworded(program_text(error));
  } catch (const platform::InputError& error) {
    throw error.reworded(program_text(error));
  }
}

}  // namespace tarnwick
