#include "data/product_registry.h"

namespace orvik {

namespace {
ProductEntry orvikRow() {
    return {QStringLiteral("Orvik"), QStringLiteral("Orvik"), QStringLiteral("mouse_info_mouseproduct")};
}
} // namespace

std::vector<ProductEntry> productRegistry() {
    return {orvikRow()};
}

ProductEntry defaultProduct() {
    return orvikRow();
}

ProductEntry findProduct(const QString& deviceName) {
    for (const auto& row : productRegistry())
        if (deviceName.contains(row.id, Qt::CaseSensitive))
            return row;
    return defaultProduct();
}

QString assetBasePath(const QString& pagePath) {
    const bool onDetail = pagePath.endsWith(QLatin1String("/detail")) ||
                          pagePath.endsWith(QLatin1String("/detail/")) ||
                          pagePath.contains(QLatin1String("/detail/"));
    return onDetail ? QStringLiteral("..") : QStringLiteral(".");
}

} // namespace orvik
