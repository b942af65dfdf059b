#include "host/main_window.h"

#include "data/key_value_store.h"
#include "host/app_config.h"
#include "host/bundle_scheme_handler.h"
#include "host/host_log.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QKeyEvent>
#include <QNativeGestureEvent>
#include <QVBoxLayout>
#include <QWebChannel>
#include <QWebEngineProfile>
#include <QWebEngineView>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace orvik {

bool isExternalScheme(const QUrl& url) {
    const QString s = url.scheme().toLower();
    return s == QLatin1String("http") || s == QLatin1String("https") || s == QLatin1String("mailto") ||
           s == QLatin1String("tel");
}

namespace {

// Stand-in for a new window: catches the first address it is sent to and hands it on.
class LinkCatcherPage : public QWebEnginePage {
public:
    LinkCatcherPage(QWebEngineProfile* profile, WebPage* owner)
        : QWebEnginePage(profile, owner), m_owner(owner) {}

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        if (!m_done) {
            m_done = true;
            if (isExternalScheme(url))
                Q_EMIT m_owner->externalOpenRequested(url);
            deleteLater();
        }
        return false;
    }

private:
    WebPage* m_owner;
    bool m_done = false;
};

double nearestStep(double factor) {
    const auto& steps = MainWindow::zoomSteps();
    return *std::min_element(steps.begin(), steps.end(), [factor](double a, double b) {
        return std::abs(a - factor) < std::abs(b - factor);
    });
}

} // namespace

WebPage::WebPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {}

bool WebPage::acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) {
    if (isBundleUrl(url)) {
        if (isMainFrame)
            Q_EMIT documentStarting(url);
        return true;
    }
    if (!isMainFrame && (url.scheme() == QLatin1String("about") || url.scheme() == QLatin1String("data")))
        return true;
    // The bridge can rewrite the mouse, so no other origin is ever shown; a clicked web or mail
    // link goes to the system's handler instead.
    if (isMainFrame && type == NavigationTypeLinkClicked && isExternalScheme(url))
        Q_EMIT externalOpenRequested(url);
    else
        qCInfo(lcHost) << "navigation refused:" << url.toDisplayString();
    return false;
}

QWebEnginePage* WebPage::createWindow(WebWindowType) {
    // Links with target "_blank" or clicked with Ctrl or Shift end here.
    return new LinkCatcherPage(profile(), this);
}

MainWindow::MainWindow(QWebEngineProfile* profile, PageObjectsFactory factory, KeyValueStore* settings,
                       QWidget* parent)
    : QWidget(parent), m_factory(std::move(factory)), m_settings(settings) {
    setObjectName(config::windowLabel);
    setWindowTitle(config::windowTitle);
    setMinimumSize(config::windowMinWidth, config::windowMinHeight);
    resize(config::windowWidth, config::windowHeight);

    openExternal = [](const QUrl& url) {
        if (!QDesktopServices::openUrl(url))
            qCWarning(lcHost) << "no handler opened" << url.toDisplayString();
    };

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new QWebEngineView(this);
    m_page = new WebPage(profile, m_view);
    m_view->setPage(m_page);
    layout->addWidget(m_view);

    if (m_settings) {
        if (const auto stored = m_settings->getItem(QString::fromLatin1(kZoomKey))) {
            bool ok = false;
            const double percent = stored->toDouble(&ok);
            if (ok && std::isfinite(percent) && percent > 0)
                m_zoom = nearestStep(percent / 100.0);
            else
                qCWarning(lcHost) << "stored page zoom ignored:" << *stored;
        }
    }
    m_page->setZoomFactor(m_zoom);
    // The engine may start a new document at its own default; ours is the remembered one.
    connect(m_page, &QWebEnginePage::loadFinished, this, [this] {
        if (!qFuzzyCompare(m_page->zoomFactor(), m_zoom))
            m_page->setZoomFactor(m_zoom);
    });

    connect(m_page, &WebPage::documentStarting, this, &MainWindow::startPage);
    connect(m_page, &WebPage::externalOpenRequested, this, [this](const QUrl& url) {
        if (openExternal)
            openExternal(url);
    });
    connect(m_page, &QWebEnginePage::urlChanged, this, [this](const QUrl& url) {
        // Error pages and anything else that is not ours never see the bridge.
        if (!isBundleUrl(url) && m_page->webChannel()) {
            m_page->setWebChannel(nullptr);
            delete m_scope;
        }
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
                if (status == QWebEnginePage::NormalTerminationStatus)
                    return;
                // A dead renderer leaves a grey window for good; start the interface again,
                // with fresh page objects through the usual page start.
                qCWarning(lcHost) << "the page's render process ended (status" << int(status) << ", code"
                                  << exitCode << "); loading the interface again";
                m_page->setWebChannel(nullptr);
                delete m_scope;
                Q_EMIT renderProcessRestarting();
                QMetaObject::invokeMethod(
                    this, [this] { load(bundleUrl(QStringLiteral("index.html"))); }, Qt::QueuedConnection);
            });
    qApp->installEventFilter(this);
}

MainWindow::~MainWindow() {
    qApp->removeEventFilter(this);
    // The page must go before its profile, which its owner deletes after us.
    delete m_view;
    delete m_scope;
}

void MainWindow::load(const QUrl& url) {
    m_page->load(url);
}

void MainWindow::startPage(const QUrl& url) {
    // The old page's objects go first: their teardown (a monitor stopped, listeners removed)
    // must not undo what the new page's objects set up.
    m_page->setWebChannel(nullptr);
    delete m_scope;
    auto* scope = new QObject(this);
    scope->setObjectName(QStringLiteral("pageScope"));
    auto* channel = new QWebChannel(scope);
    // View models already fold a turn's changes into one snapshot; the channel's own 50 ms batching
    // would only delay it (a recorded key would wait for it before its chip is drawn).
    channel->setPropertyUpdateInterval(0);
    if (m_factory) {
        for (const auto& [name, object] : m_factory(url, scope))
            channel->registerObject(name, object);
    }
    m_page->setWebChannel(channel);
    m_scope = scope;
    Q_EMIT pageObjectsChanged();
}

const std::vector<double>& MainWindow::zoomSteps() {
    static const std::vector<double> steps{0.5,  0.67, 0.75, 0.8, 0.9, 1.0, 1.1,
                                           1.25, 1.5,  1.75, 2.0, 2.5, 3.0};
    return steps;
}

void MainWindow::setZoom(double factor) {
    const double step = nearestStep(factor);
    const bool changed = !qFuzzyCompare(step, m_zoom);
    m_zoom = step;
    m_page->setZoomFactor(m_zoom);
    if (changed && m_settings)
        m_settings->setItem(QString::fromLatin1(kZoomKey), QString::number(std::lround(m_zoom * 100)));
}

void MainWindow::stepZoom(int steps) {
    const auto& all = zoomSteps();
    const auto at =
        std::find_if(all.begin(), all.end(), [this](double s) { return qFuzzyCompare(s, m_zoom); });
    const auto index = at == all.end() ? std::ptrdiff_t(5) : at - all.begin();
    const auto target = std::clamp<std::ptrdiff_t>(index + steps, 0, std::ptrdiff_t(all.size()) - 1);
    setZoom(all[std::size_t(target)]);
}

void MainWindow::keyPressEvent(QKeyEvent* event) {
    if (event->modifiers() & Qt::ControlModifier) {
        switch (event->key()) {
        case Qt::Key_Plus:
        case Qt::Key_Equal:
            stepZoom(1);
            return;
        case Qt::Key_Minus:
        case Qt::Key_Underscore:
            stepZoom(-1);
            return;
        case Qt::Key_0:
            setZoom(1.0);
            return;
        default:
            break;
        }
    }
    QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (m_closeHides) {
        event->ignore();
        hide();
        return;
    }
    QWidget::closeEvent(event);
}

bool MainWindow::eventFilter(QObject* watched, QEvent* event) {
    // Ctrl+wheel moves through the same steps as the keys, and the engine's own wheel zoom (which
    // would not be remembered) never sees it; a pinch would only magnify part of the page.
    const bool zoomWheel = event->type() == QEvent::Wheel &&
                           (static_cast<QWheelEvent*>(event)->modifiers() & Qt::ControlModifier);
    const bool pinch = event->type() == QEvent::NativeGesture &&
                       static_cast<QNativeGestureEvent*>(event)->gestureType() == Qt::ZoomNativeGesture;
    if ((zoomWheel || pinch) && watched->isWidgetType() &&
        (watched == m_view || m_view->isAncestorOf(static_cast<QWidget*>(watched)))) {
        if (zoomWheel) {
            // A notch is 120; touchpads send smaller parts of one.
            m_wheelRest += static_cast<QWheelEvent*>(event)->angleDelta().y();
            const int steps = m_wheelRest / 120;
            m_wheelRest -= steps * 120;
            if (steps != 0)
                stepZoom(steps);
        }
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace orvik
