#pragma once

#include <QString>

namespace orvik {

// The host command through which the language service keeps the tray menu in its language.
class TrayLanguageHost {
public:
    virtual ~TrayLanguageHost() = default;
    virtual void update_tray_language(const QString& lang) = 0;
};

} // namespace orvik
