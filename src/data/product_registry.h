#pragma once

// Which definition file belongs to a device name.

#include <QString>

#include <vector>

namespace orvik {

struct ProductEntry {
    QString id;          // matches every device name containing it (case-sensitive)
    QString displayName; // device title, also used in error messages
    QString configFile;  // definition file base name, no directory, no ".json"
    bool operator==(const ProductEntry&) const = default;
};

// The registry rows in lookup order.
std::vector<ProductEntry> productRegistry();
// The answer when no row matches.
ProductEntry defaultProduct();

// The first row whose id occurs in the name, else the default row. Never fails.
ProductEntry findProduct(const QString& deviceName);

// ".." when the page path ends with "/detail" or "/detail/" or contains "/detail/", else ".".
QString assetBasePath(const QString& pagePath);

} // namespace orvik
