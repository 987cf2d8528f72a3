// Test helper: every field of ConnectionSettings as one line per field, so
// that a mismatch shows which field differs.
#pragma once

#include <sstream>
#include <string>

#include "util/connstr/settings.h"
#include "util/quote.h"

namespace connstr_test {

inline std::string Dump(const connstr::ConnectionSettings& s) {
    const auto QuoteText = [](const std::string& t) { return util::Quote(t); };
    std::ostringstream out;
    out << "UserName " << QuoteText(s.UserName) << "\n"
        << "Password " << QuoteText(s.Password) << "\n"
        << "Network " << QuoteText(s.Network) << "\n"
        << "Address " << QuoteText(s.Address) << "\n"
        << "DatabaseName " << QuoteText(s.DatabaseName) << "\n"
        << "SessionVariables";
    for (const auto& [name, value] : s.SessionVariables) out << " " << QuoteText(name) << "=" << QuoteText(value);
    out << "\n"
        << "collation " << QuoteText(s.collation) << "\n"
        << "loc " << static_cast<int>(s.loc.kind) << " " << QuoteText(s.loc.name) << "\n"
        << "maxAllowedPacket " << s.maxAllowedPacket << "\n"
        << "serverPubKey " << QuoteText(s.serverPubKey) << "\n"
        << "tls " << QuoteText(s.tls) << "\n"
        << "TlsSettings ";
    if (s.TlsSettings) {
        out << "verify=" << s.TlsSettings->verify << " serverName=" << QuoteText(s.TlsSettings->serverName);
    } else {
        out << "none";
    }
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

}  // namespace connstr_test
