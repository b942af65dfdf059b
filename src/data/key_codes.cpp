/*
 * Searches the constant key tables by name. A usage takes two searches, from browser code to key
 * code name to number, while a caption takes one, in the table joined at compile time.
 */
#include "data/key_codes.h"

#include <algorithm>

namespace orvik {

namespace {
// The member pointers choose which column is compared and which is returned, so one linear search
// serves tables of different row types. The first matching row wins.
template <typename Table, typename Row, typename Value>
std::optional<Value> lookup(const Table& table, std::string_view name, std::string_view Row::*key,
                            Value Row::*value) {
    auto it = std::find_if(table.begin(), table.end(), [&](const Row& e) { return e.*key == name; });
    if (it == table.end())
        return std::nullopt;
    return (*it).*value;
}

// Borrows the bytes, so the QByteArray must outlive the view; callers therefore keep it in a named
// local.
std::string_view view(const QByteArray& utf8) {
    return std::string_view(utf8.constData(), static_cast<std::size_t>(utf8.size()));
}
} // namespace

std::optional<int> keyCodeUsage(std::string_view keyCode) {
    return lookup(keyCodeUsages, keyCode, &KeyCodeUsage::keyCode, &KeyCodeUsage::usage);
}

std::optional<std::string_view> keyCodeForWebCode(std::string_view webCode) {
    return lookup(webCodeKeys, webCode, &WebCodeKey::webCode, &WebCodeKey::keyCode);
}

std::optional<std::string_view> keyCodeLabel(std::string_view keyCode) {
    return lookup(keyCodeLabels, keyCode, &KeyCodeLabel::keyCode, &KeyCodeLabel::label);
}

std::optional<int> usageForWebCode(std::string_view webCode) {
    auto keyCode = keyCodeForWebCode(webCode);
    if (!keyCode)
        return std::nullopt;
    return keyCodeUsage(*keyCode);
}

std::optional<int> usageForWebCode(const QString& webCode) {
    const QByteArray utf8 = webCode.toUtf8();
    return usageForWebCode(view(utf8));
}

QString labelForWebCode(std::string_view webCode) {
    if (webCode.empty())
        return {};
    auto label = lookup(webCodeLabels, webCode, &WebCodeLabel::webCode, &WebCodeLabel::label);
    if (!label)
        return {};
    // Captions such as the arrow "→" take several bytes, so the text must be decoded as UTF-8.
    return QString::fromUtf8(label->data(), static_cast<qsizetype>(label->size()));
}

QString labelForWebCode(const QString& webCode) {
    const QByteArray utf8 = webCode.toUtf8();
    return labelForWebCode(view(utf8));
}

} // namespace orvik
