/*
 * Turns a product's JSON file into a DeviceDefinition and, from that, into a typed
 * DefinitionSummary. DefinitionLoader gets the bytes from its source by base name, parses them and
 * caches the document, which the returned definitions share. summarizeDefinition first checks that
 * the required sections exist with the right kind, then converts them through small helpers that
 * put a default in place of a bad member. So a missing section fails the summary, while a bad
 * number inside one does not.
 */
#include "data/device_definition.h"

#include "data/data_files.h"
#include "data/data_log.h"
#include "data/json_input.h"

namespace orvik {

namespace {

// Static, so the reference that json() returns stays valid after the call.
const Json& emptyObject() {
    static const Json empty = Json::object();
    return empty;
}

double number(const Json& o, const char* member) {
    auto it = o.find(member);
    return (it != o.end() && it->is_number()) ? it->get<double>() : 0.0;
}

// Unlike number(), keeps an absent or null member apart from a real 0, which for keyLeft and
// keyRight tells which side anchors the label.
std::optional<double> nullableNumber(const Json& o, const char* member) {
    auto it = o.find(member);
    if (it == o.end() || !it->is_number())
        return std::nullopt;
    return it->get<double>();
}

// Fractions are cut and large values clamped to the int range: 3.7 gives 3 and 1e12 gives INT_MAX.
// Text or a missing member gives 0.
int integer(const Json& o, const char* member) {
    auto it = o.find(member);
    return it == o.end() ? 0 : saturatingInt(*it).value_or(0);
}

QString text(const Json& o, const char* member) {
    auto it = o.find(member);
    return (it != o.end() && it->is_string()) ? QString::fromStdString(it->get<std::string>()) : QString();
}

// The result points into `o`, so it is valid only while that document lives unchanged.
const Json* member(const Json& o, const char* name, Json::value_t kind) {
    if (!o.is_object())
        return nullptr;
    auto it = o.find(name);
    if (it == o.end() || it->type() != kind)
        return nullptr;
    return &*it;
}

} // namespace

const Json& DeviceDefinition::json() const {
    return m_doc ? *m_doc : emptyObject();
}

bool DeviceDefinition::isEmpty() const {
    // An empty array counts as empty here too.
    return !m_doc || m_doc->is_null() || m_doc->empty();
}

DpiConfig initialDpiConfig() {
    return {200, 12000, 6, 2, {200, 400, 600, 800, 1000, 12000}};
}

SummaryResult summarizeDefinition(const DeviceDefinition& definition) {
    const Json& doc = definition.json();
    const auto missing = [](const char* name) {
        return SummaryResult{std::nullopt, QStringLiteral("definition lacks %1").arg(QLatin1String(name))};
    };
    const Json* layout = member(doc, "keysLayout", Json::value_t::array);
    if (!layout)
        return missing("keysLayout");
    const Json* profile = member(doc, "DefaultProfile", Json::value_t::object);
    if (!profile)
        return missing("DefaultProfile");
    const Json* keys = member(*profile, "mouseKeys", Json::value_t::array);
    if (!keys)
        return missing("DefaultProfile.mouseKeys");
    const Json* config = member(*profile, "defaultConfig", Json::value_t::object);
    if (!config)
        return missing("DefaultProfile.defaultConfig");
    const Json* dpi = member(doc, "dpi", Json::value_t::array);
    if (!dpi)
        return missing("dpi");
    const Json* dpiConfig = member(doc, "dpiConfig", Json::value_t::object);
    if (!dpiConfig)
        return missing("dpiConfig");

    DefinitionSummary s;
    for (const auto& e : *layout) {
        if (!e.is_object())
            continue;
        LayoutEntry l;
        l.keyName = text(e, "keyName");
        l.keyLeft = nullableNumber(e, "keyLeft");
        l.keyRight = nullableNumber(e, "keyRight");
        l.keyTop = number(e, "keyTop");
        l.line1Left = number(e, "line1Left");
        l.line1Top = number(e, "line1Top");
        l.line1Width = number(e, "line1Width");
        l.line2Left = number(e, "line2Left");
        l.line2Top = number(e, "line2Top");
        l.line2Width = number(e, "line2Width");
        l.line2Rotate = number(e, "line2Rotate");
        l.keyDotLeft = number(e, "keyDotLeft");
        l.keyDotTop = number(e, "keyDotTop");
        s.keysLayout.push_back(std::move(l));
    }
    // Entries that are not objects are dropped, so the list can be shorter than the file's array.
    for (const auto& k : *keys)
        if (k.is_object())
            s.keys.emplace_back(k);
    s.config = MouseConfig(*config);
    for (const auto& p : *dpi) {
        if (!p.is_object())
            continue;
        s.dpi.push_back({text(p, "key"), integer(p, "dpiIndex"), integer(p, "dpiValue"), text(p, "dpiColor"),
                         text(p, "dpiBgColor")});
    }
    s.dpiConfig.min = integer(*dpiConfig, "min");
    s.dpiConfig.max = integer(*dpiConfig, "max");
    s.dpiConfig.defaultCount = integer(*dpiConfig, "defaultCount");
    s.dpiConfig.defaultSelected = integer(*dpiConfig, "defaultSelected");
    // The marks are optional: without them the list stays empty and the summary still succeeds.
    // Marks that are not numbers are skipped.
    if (const Json* marks = member(*dpiConfig, "sliderMarks", Json::value_t::array))
        for (const auto& m : *marks)
            if (auto mark = saturatingInt(m))
                s.dpiConfig.sliderMarks.push_back(*mark);
    // These copies are unfiltered, so they still hold entries the loops above skipped, and
    // positions in the two forms may not line up.
    s.keysLayoutJson = *layout;
    s.dpiJson = *dpi;
    s.dpiConfigJson = *dpiConfig;
    return {std::move(s), {}};
}

DefinitionLoader::DefinitionLoader(FileSource source) : m_source(std::move(source)) {}

DefinitionLoadResult DefinitionLoader::load(const ProductEntry& product) const {
    const QString path = QStringLiteral("./") + product.configFile + QStringLiteral(".json");
    const auto fail = [&](QString error) {
        qCWarning(lcData).noquote() << "Failed to load config for " + product.displayName + ":" << error;
        return DefinitionLoadResult{std::nullopt, std::move(error)};
    };

    std::shared_ptr<const Json> doc;
    {
        // Held through the read and the parse, so two threads asking for the same new file parse
        // it once; requests for other files wait meanwhile.
        std::lock_guard lock(m_mutex);
        auto it = m_cache.find(product.configFile);
        if (it != m_cache.end()) {
            doc = it->second;
        } else {
            std::optional<QByteArray> bytes = m_source ? m_source(product.configFile) : std::nullopt;
            // Returns before the cache is filled, so a file that was not found is looked up again
            // on the next call.
            if (!bytes)
                return fail(QStringLiteral("Not found: ") + path);
            JsonInput parsed = parseJsonInput(*bytes);
            if (!parsed.ok())
                qCWarning(lcData).noquote()
                    << path << "is unreadable:" << QString::fromStdString(parsed.error);
            else if (!parsed.value->is_null() && !parsed.value->empty())
                doc = std::make_shared<const Json>(std::move(*parsed.value));
            // Also stores a null pointer for unreadable or empty content, so later calls fail
            // below without parsing again.
            m_cache.emplace(product.configFile, doc);
        }
    }
    if (!doc)
        return fail(QStringLiteral("Invalid config file format for ") + product.displayName);
    return {DeviceDefinition(std::move(doc)), {}};
}

DefinitionLoadResult loadDefinition(const ProductEntry& product) {
    // One instance for the process, because the cache belongs to the loader and a new one per call
    // would parse every time.
    static const DefinitionLoader loader(&readDataFile);
    return loader.load(product);
}

} // namespace orvik
