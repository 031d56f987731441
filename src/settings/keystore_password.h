// The one password of the run's key files: from the file TARNWICK_PASSWORD_FILE names, or
// typed once at a prompt without echo. Never from an argument, never shown or logged.
#pragma once

#include <string>

namespace tarnwick {

/// The password, found the first time it is asked for and kept for the rest of the run:
/// the first line (without its line end) of the file named by TARNWICK_PASSWORD_FILE; when
/// that is unset and standard input is a terminal, the answer to "请输入密钥文件密码: ".
/// Fails, with a reason fit to follow "密钥文件 {name}: ", when neither is there or the
/// file cannot be read; a failure is not kept, so the next pass tries again.
const std::string& keystore_password();

/// keystore_password for encrypting new files. A typed password is asked a second time
/// ("请再次输入密钥文件密码: ") the first time it is used so, unless it has opened a key
/// file already, since a mistyped one would lock the new keys away; two answers that differ
/// fail and are forgotten.
const std::string& keystore_password_for_writing();

/// Notes that the password opened a key file, so it needs no second typing.
void keystore_password_opened_a_file();

}  // namespace tarnwick
