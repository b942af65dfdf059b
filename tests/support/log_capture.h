/*
 * Swaps in its own Qt message handler while it lives and puts the former one back at the end. The
 * handler is a plain function with no object to reach, so the state it uses is static.
 */
#pragma once

// Collects the warnings logged under one category while it lives.

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstring>

namespace orvik::test {

class LogCapture {
public:
    // The category pointer is kept as it is, so its string must outlive the capture.
    explicit LogCapture(const char* category = "orvik.state") {
        s_category = category;
        s_warnings.clear();
        m_previous = qInstallMessageHandler(&LogCapture::handle);
    }
    ~LogCapture() { qInstallMessageHandler(m_previous); }
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    const QStringList& warnings() const { return s_warnings; }

private:
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (type == QtWarningMsg && context.category && std::strcmp(context.category, s_category) == 0)
            s_warnings << message;
    }

    static inline const char* s_category = nullptr;
    static inline QStringList s_warnings;
    QtMessageHandler m_previous = nullptr;
};

} // namespace orvik::test
