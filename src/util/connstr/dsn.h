// Reading a connection string into ConnectionSettings:
//   [user[:password]@][network[(address)]]/[database][?name=value[&name=value]...]
#pragma once

#include <string_view>

#include "util/connstr/settings.h"
#include "util/result.h"

namespace connstr {

// Reads the text byte for byte, applies the defaults and validates what can
// be validated without a server. The empty text gives the defaults. On
// failure only the error comes back; no message ever holds the password.
util::Result<ConnectionSettings> ParseConnectionString(std::string_view dsn);

}  // namespace connstr
