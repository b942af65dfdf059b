#pragma once

// The notices a screen shows, in order, as the page would get them.

#include <QObject>
#include <QString>
#include <QStringList>

#include <vector>

namespace orvik::test {

struct Notice {
    QString kind, title, description;
    int durationMs = 0;
    bool closable = false;
    int offset = 0;
};

class NoticeRecorder {
public:
    // Records every notice of the screen (a view model) from now on.
    template <typename Screen> void listen(Screen& screen) {
        QObject::connect(&screen, &Screen::notice,
                         [this](const QString& kind, const QString& title, const QString& description,
                                int durationMs, bool closable, int offset) {
                             m_seen.push_back({kind, title, description, durationMs, closable, offset});
                         });
    }

    const std::vector<Notice>& all() const { return m_seen; }
    // Each error notice as "title / description".
    QStringList errors() const {
        QStringList out;
        for (const Notice& n : m_seen)
            if (n.kind == QLatin1String("error"))
                out << n.title + QStringLiteral(" / ") + n.description;
        return out;
    }
    void clear() { m_seen.clear(); }

    // The container view of all(), so a test reads the notices as a vector.
    std::size_t size() const { return m_seen.size(); }
    bool empty() const { return m_seen.empty(); }
    const Notice& operator[](std::size_t i) const { return m_seen[i]; }
    const Notice& back() const { return m_seen.back(); }
    auto begin() const { return m_seen.begin(); }
    auto end() const { return m_seen.end(); }

private:
    std::vector<Notice> m_seen;
};

} // namespace orvik::test
