#pragma once

// Product definition files: button layout over the mouse picture, DPI presets and range, and the
// product's default button map and configuration. Parsed once per file and cached.

#include "data/product_registry.h"
#include "data/records.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace orvik {

// The parsed content of a definition file; copies share the one immutable document.
class DeviceDefinition {
public:
    DeviceDefinition() = default;
    explicit DeviceDefinition(std::shared_ptr<const Json> doc) : m_doc(std::move(doc)) {}
    const Json& json() const; // an empty object when there is no content
    bool isEmpty() const;     // no document, null or an empty object

private:
    std::shared_ptr<const Json> m_doc;
};

struct DefinitionLoadResult {
    std::optional<DeviceDefinition> definition;
    QString error; // set when definition is absent
    bool ok() const { return definition.has_value(); }
};

// Where a button's label, leader lines and dot sit over the mouse picture (CSS pixels).
struct LayoutEntry {
    QString keyName;
    std::optional<double> keyLeft;  // null when anchored on the right
    std::optional<double> keyRight; // null when anchored on the left
    double keyTop = 0;
    double line1Left = 0, line1Top = 0, line1Width = 0;
    double line2Left = 0, line2Top = 0, line2Width = 0, line2Rotate = 0;
    double keyDotLeft = 0, keyDotTop = 0;

    bool operator==(const LayoutEntry&) const = default;
};

struct DpiPreset {
    QString key; // "0" .. "5"
    int dpiIndex = 0;
    int dpiValue = 0;
    QString dpiColor;   // "#rrggbb"
    QString dpiBgColor; // "#rrggbb1a"

    bool operator==(const DpiPreset&) const = default;
};

struct DpiConfig {
    int min = 0;
    int max = 0;
    int defaultCount = 0;
    int defaultSelected = 0;
    std::vector<int> sliderMarks;

    bool operator==(const DpiConfig&) const = default;
};

// The DPI range a device context uses before any definition is loaded.
DpiConfig initialDpiConfig();

// What the protocol object hands the device context from a definition.
struct DefinitionSummary {
    std::vector<LayoutEntry> keysLayout;
    KeyList keys;       // DefaultProfile.mouseKeys
    MouseConfig config; // DefaultProfile.defaultConfig, absent members stay absent
    std::vector<DpiPreset> dpi;
    DpiConfig dpiConfig;
    Json keysLayoutJson; // the same lists as in the file, for pages that render them directly
    Json dpiJson;
    Json dpiConfigJson;

    bool operator==(const DefinitionSummary&) const = default;
};

struct SummaryResult {
    std::optional<DefinitionSummary> summary;
    QString error;
    bool ok() const { return summary.has_value(); }
};

// Takes keysLayout, DefaultProfile.mouseKeys / defaultConfig, dpi and dpiConfig; fails naming the
// first member that is missing or of the wrong kind.
SummaryResult summarizeDefinition(const DeviceDefinition& definition);

// Opens "./" + configFile + ".json" from a file set, parsing each file once. Failures: a name
// outside the set ("not found"), a file without content ("Invalid config file format for " +
// displayName); both are logged as "Failed to load config for <displayName>:" with the error.
class DefinitionLoader {
public:
    // Gives a file's bytes by base name, nothing when the set has no such file.
    using FileSource = std::function<std::optional<QByteArray>(const QString& baseName)>;
    explicit DefinitionLoader(FileSource source);

    DefinitionLoadResult load(const ProductEntry& product) const;

private:
    FileSource m_source;
    mutable std::mutex m_mutex;
    mutable std::map<QString, std::shared_ptr<const Json>> m_cache; // null pointer: file without content
};

// The embedded file set's loader, shared by the process (its cache lives as long as the program).
DefinitionLoadResult loadDefinition(const ProductEntry& product);

} // namespace orvik
