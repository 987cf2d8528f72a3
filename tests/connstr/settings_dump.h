// Test helper: every field of ConnectionSettings as one line per field, so
// that a mismatch shows which field differs.
#pragma once

#include <sstream>
#include <string>

#include "util/connstr/settings.h"
#include "util/quote.h"

namespace testsupport {

// Writes one label and value per line in a fixed order, so two settings compare as two strings and
// a failed comparison points at the differing line. The labels and their order are part of the
// result. A field added to ConnectionSettings takes part in such a comparison only once it is
// written here as well.
inline std::string Dump(const connstr::ConnectionSettings& s) {
    const auto quoteText = [](const std::string& t) { return util::Quote(t); };
    std::ostringstream out;
    out << "UserName " << quoteText(s.UserName) << "\n"
        << "Password " << quoteText(s.Password) << "\n"
        << "Network " << quoteText(s.Network) << "\n"
        << "Address " << quoteText(s.Address) << "\n"
        << "DatabaseName " << quoteText(s.DatabaseName) << "\n"
        << "SessionVariables";
    // All session variables share one line, in the container's iteration order; with none, the
    // label stands alone on its line.
    for (const auto& [name, value] : s.SessionVariables) out << " " << quoteText(name) << "=" << quoteText(value);
    out << "\n"
        << "collation " << quoteText(s.collation) << "\n"
        << "loc " << static_cast<int>(s.loc.Kind) << " " << quoteText(s.loc.Name) << "\n"
        << "maxAllowedPacket " << s.maxAllowedPacket << "\n"
        << "serverPubKey " << quoteText(s.serverPubKey) << "\n"
        << "tls " << quoteText(s.tls) << "\n"
        << "TlsSettings ";
    // The pointer-like field is tested before it is dereferenced. An absent value prints "none",
    // which differs from a present one with default contents, since that starts with "verify=".
    if (s.TlsSettings) {
        out << "verify=" << s.TlsSettings->Verify << " serverName=" << quoteText(s.TlsSettings->ServerName);
    } else {
        out << "none";
    }
    // count() prints the bare number of ticks without a unit, and no boolalpha is set, so a bool
    // shows as 0 or 1.
    out << "\n"
        << "timeout " << s.timeout.count() << "\n"
        << "readTimeout " << s.readTimeout.count() << "\n"
        << "writeTimeout " << s.writeTimeout.count() << "\n"
        << "allowAllFiles " << s.allowAllFiles << "\n"
        << "allowCleartextPasswords " << s.allowCleartextPasswords << "\n"
        << "allowFallbackToPlaintext " << s.allowFallbackToPlaintext << "\n"
        << "allowNativePasswords " << s.allowNativePasswords << "\n"
        << "allowOldPasswords " << s.allowOldPasswords << "\n"
        << "checkConnLiveness " << s.checkConnLiveness << "\n"
        << "clientFoundRows " << s.clientFoundRows << "\n"
        << "columnsWithAlias " << s.columnsWithAlias << "\n"
        << "interpolateParams " << s.interpolateParams << "\n"
        << "multiStatements " << s.multiStatements << "\n"
        << "parseTime " << s.parseTime << "\n"
        << "rejectReadOnly " << s.rejectReadOnly << "\n";
    return out.str();
}

}  // namespace testsupport
