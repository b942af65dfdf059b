/*
 * Picks the definition file and model traits for a device name, and the relative prefix for a page
 * path. findProduct takes a row by its id, or else the default row, then overlays the traits found
 * in the name; the two steps test the name separately, so an unmatched name still gets its traits.
 */
#include "data/product_registry.h"

#include <cstddef>

namespace orvik {

namespace {
ProductEntry orvikRow() {
    // Fields left out keep their defaults: six buttons, no extended layout and the "brisa"
    // picture.
    return {QStringLiteral("Orvik"), QStringLiteral("Orvik"), QStringLiteral("mouse_info_mouseproduct")};
}

constexpr const char* kTenButtonNames[] = {"Dace"};
constexpr const char* kExtendedLayoutNames[] = {"Cobalt Pro", "Brisa Mk2 Pro"};
struct Picture {
    const char* namePart;
    const char* picture;
};
// The first that occurs in the name wins.
constexpr Picture kPictures[] = {{"Cobalt", "cobalt"}, {"Lumo", "Lumo"}, {"Brisa Mk2", "brisa_mk2"}};

template <std::size_t N> bool namesAny(const QString& deviceName, const char* const (&parts)[N]) {
    for (const char* part : parts)
        if (deviceName.contains(QLatin1String(part), Qt::CaseSensitive))
            return true;
    return false;
}

ProductEntry withTraits(ProductEntry row, const QString& deviceName) {
    if (namesAny(deviceName, kTenButtonNames))
        row.buttons = 10;
    row.extendedLayout = namesAny(deviceName, kExtendedLayoutNames);
    for (const auto& p : kPictures)
        if (deviceName.contains(QLatin1String(p.namePart), Qt::CaseSensitive)) {
            row.picture = QLatin1String(p.picture);
            break;
        }
    return row;
}
} // namespace

std::vector<ProductEntry> productRegistry() {
    return {orvikRow()};
}

ProductEntry defaultProduct() {
    return orvikRow();
}

ProductEntry findProduct(const QString& deviceName) {
    // Row order matters, and an empty id would match every name, hiding the rows after it.
    for (const auto& row : productRegistry())
        if (deviceName.contains(row.id, Qt::CaseSensitive))
            return withTraits(row, deviceName);
    return withTraits(defaultProduct(), deviceName);
}

QString assetBasePath(const QString& pagePath) {
    // The slashes make this a match on a whole path segment: "/mouse/detail/5" gives "..", but
    // "/mouse/details" gives ".".
    const bool onDetail = pagePath.endsWith(QLatin1String("/detail")) ||
                          pagePath.endsWith(QLatin1String("/detail/")) ||
                          pagePath.contains(QLatin1String("/detail/"));
    return onDetail ? QStringLiteral("..") : QStringLiteral(".");
}

} // namespace orvik
