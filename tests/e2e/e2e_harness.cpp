/*
 * Drives the real window from a test: runs scripts in its page, clicks elements with synthetic
 * mouse events, loads the home screen and saves pictures. It all works on the one shared Harness,
 * whose window must be set beforehand. Waiting runs a nested event loop, so the window and its
 * timers carry on meanwhile, and evaluate() uses this to turn the page's asynchronous reply into a
 * return value.
 */
#include "e2e_harness.h"

#include "host/bundle_scheme_handler.h"
#include "ui/home/home_view_model.h"

#include <QDir>
#include <QEventLoop>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

namespace orvik::e2e {

Harness& harness()
{
    static Harness instance;
    return instance;
}

bool waitUntil(const std::function<bool()>& pred, int timeoutMs)
{
    if (pred())
        return true;
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    poll.start(5);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    // Asked once more, so a condition met just as the time ran out still counts.
    return pred();
}

void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

QVariant evaluate(const QString& script, int timeoutMs)
{
    // Shared, so a reply that comes after the time-out writes into a live object.
    auto result = std::make_shared<std::optional<QVariant>>();
    harness().window->page()->runJavaScript(script, [result](const QVariant& v) { *result = v; });
    waitUntil([&] { return result->has_value(); }, timeoutMs);
    return result->value_or(QVariant());
}

QVariant waitForValue(const QString& script, const QVariant& expected, int timeoutMs)
{
    QVariant last;
    // The last value is kept so that a failed comparison can show what the page really had.
    waitUntil([&] { return (last = evaluate(script, timeoutMs)) == expected; }, timeoutMs);
    return last;
}

std::optional<QPoint> centreOf(const QString& selector)
{
    // The selector is placed in double quotes and must contain none itself. No match gives null,
    // hence an empty list and no point.
    const QVariant v = evaluate(QStringLiteral(R"((() => {
        const e = document.querySelector(%1);
        if (!e) return null;
        const r = e.getBoundingClientRect();
        return [Math.round(r.left + r.width / 2), Math.round(r.top + r.height / 2)];
    })())")
                                    .arg(QLatin1Char('"') + selector + QLatin1Char('"')));
    const QVariantList xy = v.toList();
    if (xy.size() != 2)
        return std::nullopt;
    return QPoint(xy[0].toInt(), xy[1].toInt());
}

bool click(const QString& selector)
{
    const auto point = centreOf(selector);
    if (!point)
        return false;
    // The web view takes its input in an inner widget, its focus proxy; events sent to the view
    // would miss the page.
    QWidget* target = harness().window->view()->focusProxy();
    if (!target)
        target = harness().window->view();
    QTest::mouseMove(target, *point);
    QTest::mouseClick(target, Qt::LeftButton, {}, *point);
    return true;
}

HomeViewModel* home()
{
    QObject* scope = harness().window->pageScope();
    return scope ? scope->findChild<HomeViewModel*>() : nullptr;
}

bool loadHome()
{
    MainWindow& window = *harness().window;
    bool finished = false;
    // Connected before load() so the signal cannot be missed, and disconnected afterwards because
    // the lambda refers to a local variable.
    const auto connection = QObject::connect(window.page(), &QWebEnginePage::loadFinished,
                                             [&](bool ok) { finished = ok; });
    window.load(bundleUrl());
    const bool loaded = waitUntil([&] { return finished && home(); }, 15000);
    QObject::disconnect(connection);
    return loaded;
}

QString screenshot(const QString& name)
{
    const QString dir = QStringLiteral(ORVIK_SCREENSHOT_DIR);
    QDir().mkpath(dir);
    const QString path = QDir(dir).filePath(name + QStringLiteral(".png"));
    // The DOM may be ahead of the last frame the view received: let the page draw two more
    // frames before taking the picture.
    evaluate(QStringLiteral("window.__e2ePainted = false; requestAnimationFrame(() => "
                            "requestAnimationFrame(() => { window.__e2ePainted = true; })); true"));
    waitUntil([] { return evaluate(QStringLiteral("window.__e2ePainted === true")).toBool(); }, 2000);
    harness().window->grab().save(path);
    return path;
}

} // namespace orvik::e2e
