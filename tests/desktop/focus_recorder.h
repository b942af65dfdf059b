#pragma once

#include "state/focused_app.h"

#include "test_support.h"

#include <QStringList>

#include <vector>

namespace orvik::test {

// Every focusChanged() of a source, in order.
struct FocusRecorder {
    explicit FocusRecorder(FocusSource& source) {
        QObject::connect(&source, &FocusSource::focusChanged, &source,
                         [this](const FocusedApp& app) { seen.push_back(app.ids); });
    }
    // Waits for the next report to be `ids`; true when it came (reports before it are kept).
    bool waitFor(const QStringList& ids, std::chrono::milliseconds timeout = std::chrono::seconds(20)) {
        return waitUntil([&] { return !seen.empty() && seen.back() == ids; }, scaledTimeout(timeout));
    }
    // The reports of an application since `mark` (a size of `seen` taken earlier). Reports of
    // nothing are left out: desktops pass through "no window active" while moving the focus.
    std::vector<QStringList> appsSince(std::size_t mark) const {
        std::vector<QStringList> apps;
        for (std::size_t i = mark; i < seen.size(); ++i)
            if (!seen[i].isEmpty())
                apps.push_back(seen[i]);
        return apps;
    }

    std::vector<QStringList> seen;
};

} // namespace orvik::test
