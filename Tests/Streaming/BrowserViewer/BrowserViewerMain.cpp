// A viewer of a simulator stream in a browser: a Qt WebEngine page in an off-the-record profile
// whose own RTCPeerConnection answers the host (viewer.html). The program carries the page's
// signalling between standard input and output, one JSON object per line, as the host's other
// viewer processes speak it: lines in go to the page through runJavaScript, lines out come from
// the page's console. The page's reports ({"frame": …}, {"touched": …}, {"ice": …},
// {"gathered": …}, {"error": …}) are written out the same way.
// Arguments: PAGE STUN-URL TOUCH-X TOUCH-Y (the touch as fractions of the screen).
#include "App/SignIn/SanitizerOptions.h"

#include <QApplication>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSocketNotifier>
#include <QUrl>
#include <QUrlQuery>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>

#include <iostream>
#include <string>
#include <utility>

#include <unistd.h>

namespace {

class ViewerPage : public QWebEnginePage {
public:
    using QWebEnginePage::QWebEnginePage;

    // Hands a line to the page, or keeps it until the page is ready for it.
    void deliver(const QString& line)
    {
        if (!m_ready) {
            m_waiting.append(line);
            return;
        }
        // The line goes in as a JSON string literal, so the page only ever parses it.
        const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray { line }).toJson(QJsonDocument::Compact)).mid(1).chopped(1);
        runJavaScript("window.receiveSignal(" + literal + ");");
    }

protected:
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString& message, int, const QString&) override
    {
        if (!message.startsWith("signal:")) {
            std::cerr << "page: " << message.toStdString() << std::endl;
            return;
        }
        const QString line = message.mid(7);
        if (line == R"({"ready":true})") {
            m_ready = true;
            for (const QString& waiting : std::exchange(m_waiting, {}))
                deliver(waiting);
            return;
        }
        std::cout << line.toStdString() << std::endl;
    }

private:
    bool m_ready = false;
    QStringList m_waiting;
};

} // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::cerr << "usage: " << argv[0] << " PAGE STUN-URL TOUCH-X TOUCH-Y\n";
        return 2;
    }
    // Chromium's sandbox refuses to run as root, as test machines do; the page is our own.
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    // Host addresses in the clear rather than behind mDNS names.
    qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-features=WebRtcHideLocalIpsWithMdns");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    QWebEngineProfile profile; // off the record
    ViewerPage page(&profile);
    page.settings()->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    std::string pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buffer[65536];
        const ssize_t count = read(STDIN_FILENO, buffer, sizeof buffer);
        if (count <= 0) {
            input.setEnabled(false);
            QApplication::quit();
            return;
        }
        pending.append(buffer, std::size_t(count));
        for (std::size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1))
            page.deliver(QString::fromStdString(pending.substr(0, end)));
    });

    if (!QFileInfo(argv[1]).isReadable()) {
        std::cerr << "cannot read " << argv[1] << "\n";
        return 1;
    }
    QUrl url = QUrl::fromLocalFile(QFileInfo(argv[1]).absoluteFilePath());
    QUrlQuery query;
    query.addQueryItem("stun", argv[2]);
    query.addQueryItem("x", argv[3]);
    query.addQueryItem("y", argv[4]);
    url.setQuery(query);
    page.load(url);
    return application.exec();
}
