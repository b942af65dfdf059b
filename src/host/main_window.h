#pragma once

#include "host/page_objects_factory.h"

#include <QPointer>
#include <QWebEnginePage>
#include <QWidget>

#include <vector>

class QWebChannel;
class QWebEngineProfile;
class QWebEngineView;

namespace orvik {

class KeyValueStore;

// Whether an address goes to the system's handler rather than the web view.
bool isExternalScheme(const QUrl& url);

// Shows only the private origin; other addresses go to the system's handler or nowhere.
class WebPage : public QWebEnginePage {
    Q_OBJECT
public:
    explicit WebPage(QWebEngineProfile* profile, QObject* parent = nullptr);

Q_SIGNALS:
    // A main-frame navigation inside the private origin was accepted: a new document is coming.
    void documentStarting(const QUrl& url);
    void externalOpenRequested(const QUrl& url);

protected:
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool isMainFrame) override;
    QWebEnginePage* createWindow(WebWindowType type) override;
};

// The one window, labelled "main": the web view on the interface, with fresh page objects per load.
class MainWindow : public QWidget {
    Q_OBJECT
public:
    // `settings` keeps the page zoom across runs; null keeps it for this window only.
    MainWindow(QWebEngineProfile* profile, PageObjectsFactory factory, KeyValueStore* settings = nullptr,
               QWidget* parent = nullptr);
    ~MainWindow() override;

    // The key under which the page zoom is stored, as a percentage ("150").
    static constexpr const char* kZoomKey = "window_zoom";
    // The zoom steps Ctrl+plus, Ctrl+minus and Ctrl+wheel move through; Ctrl+0 goes back to 1.
    static const std::vector<double>& zoomSteps();

    double zoom() const { return m_zoom; }
    // Snaps to the nearest step, applies it to the page and stores it.
    void setZoom(double factor);
    // One step in or out (negative), stopping at the ends.
    void stepZoom(int steps);

    // true: a close request hides the window; false: it closes (and the program quits).
    void setCloseHides(bool hides) { m_closeHides = hides; }
    bool closeHides() const { return m_closeHides; }

    void load(const QUrl& url);
    QWebEngineView* view() const { return m_view; }
    WebPage* page() const { return m_page; }
    QObject* pageScope() const { return m_scope; }

    // Opens an address with the system's handler; replaceable for tests.
    std::function<void(const QUrl&)> openExternal;

Q_SIGNALS:
    void pageObjectsChanged();
    // The page's render process ended abnormally; the interface is being loaded again.
    void renderProcessRestarting();

protected:
    void closeEvent(QCloseEvent* event) override;
    // Zoom keys the page left unhandled come here (the web view hands them to its parent).
    void keyPressEvent(QKeyEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void startPage(const QUrl& url);

    PageObjectsFactory m_factory;
    QWebEngineView* m_view = nullptr;
    WebPage* m_page = nullptr;
    QPointer<QObject> m_scope;
    bool m_closeHides = true;
    KeyValueStore* m_settings = nullptr;
    double m_zoom = 1.0;
    int m_wheelRest = 0;
};

} // namespace orvik
