#pragma once

// Which definition file belongs to a device name, and what the name says about the model.

#include <QString>

#include <vector>

namespace orvik {

struct ProductEntry {
    QString id;          // matches every device name containing it (case-sensitive)
    QString displayName; // device title, also used in error messages
    QString configFile;  // definition file base name, no directory, no ".json"
    // The model's traits. Each is decided by its own part of the device name (case-sensitive), so
    // a "Brisa Mk2 Dace" has the Brisa Mk2 picture and ten buttons.
    int buttons = 6;                           // "Dace": 10
    bool extendedLayout = false;               // "Cobalt Pro", "Brisa Mk2 Pro": the full Performance tab
    QString picture = QStringLiteral("brisa"); // the buttons picture: "cobalt", "Lumo", "brisa_mk2"
    bool operator==(const ProductEntry&) const = default;
};

// The registry rows in lookup order.
std::vector<ProductEntry> productRegistry();
// The answer when no row matches.
ProductEntry defaultProduct();

// The first row whose id occurs in the name, else the default row, with the name's traits. Never
// fails.
ProductEntry findProduct(const QString& deviceName);

// ".." when the page path ends with "/detail" or "/detail/" or contains "/detail/", else ".".
QString assetBasePath(const QString& pagePath);

} // namespace orvik
