/*
 * Turns a modifier byte into key names, and a browser button number given as text into the button
 * bit of a mouse action.
 */
#include "data/action_codes.h"

namespace orvik {

QStringList modifierNames(int modifierByte) {
    // Either side's bit is enough, so 0x11 (both Ctrl keys) gives a single CTRL.
    const auto any = [modifierByte](std::uint8_t left, std::uint8_t right) {
        return (modifierByte & (left | right)) != 0;
    };
    QStringList out;
    if (any(modifier::LeftCtrl, modifier::RightCtrl))
        out << QStringLiteral("CTRL");
    if (any(modifier::LeftGui, modifier::RightGui))
        out << QStringLiteral("WIN");
    if (any(modifier::LeftAlt, modifier::RightAlt))
        out << QStringLiteral("ALT");
    if (any(modifier::LeftShift, modifier::RightShift))
        out << QStringLiteral("SHIFT");
    return out;
}

std::optional<std::uint8_t> buttonBitForWebButton(std::string_view webButton) {
    // Browser button numbers: 0 main, 1 auxiliary (middle), 2 secondary, 3 back, 4 forward.
    static constexpr std::array<std::pair<std::string_view, std::uint8_t>, 5> table{{
        {"0", mouse_button::Left},
        {"1", mouse_button::Middle},
        {"2", mouse_button::Right},
        {"3", mouse_button::Back},
        {"4", mouse_button::Forward},
    }};
    // Only the exact text matches: "1" gives Middle (0x04), while "01", "5" and an empty text give
    // nothing.
    for (const auto& [number, bit] : table)
        if (number == webButton)
            return bit;
    return std::nullopt;
}

std::optional<std::uint8_t> buttonBitForWebButton(const QString& webButton) {
    // Kept in a named local because the view passed on points into its bytes.
    const QByteArray utf8 = webButton.toUtf8();
    return buttonBitForWebButton(std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size())));
}

} // namespace orvik
