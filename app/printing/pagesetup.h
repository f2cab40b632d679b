#pragma once

#include <QString>
#include <QStringView>

#include <stdexcept>

// The print header and footer the browser uses: on Windows the browser's own page-setup key in
// the registry, elsewhere group "PageSetup" of the program's settings file.
namespace pagesetup {

inline constexpr QStringView StandardHeader = u"&w&b页码，&p/&P";
inline constexpr QStringView StandardFooter = u"&u&b&d";

class Error : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Writes one string value and makes sure it reached the store; throws Error when it did not.
void WritePageSetupValue(const QString &name, const QString &value);
QString readPageSetupValue(const QString &name);

// While the program runs, pages print with neither header nor footer; at its end the standard
// ones are back for the system's browser. Each throws Error when the store refuses.
void beginRun();
void endRun();

} // namespace pagesetup
