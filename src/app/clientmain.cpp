#include "clientmain.h"

#include "app/clientprogram.h"
#include "app/language.h"
#include "app/messages.h"
#include "app/settings.h"
#include "connection/connectionkeeper.h"
#include "connection/httpget.h"
#include "drafts/core/draftstore.h"
#include "spelling/core/speller.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QIcon>
#include <QLocale>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>

namespace hq::app {

int runClient(int argc, char* argv[], const ClientLaunch& launch)
{
    routeQtMessages();
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Hollowquay"));
    QApplication::setApplicationName(QStringLiteral("hollowquay"));
    QApplication::setApplicationVersion(QString::fromLatin1(protocol::ProtocolVersion));
    // The program ends only in its own ways, never because its windows are all hidden.
    QApplication::setQuitOnLastWindowClosed(false);
    if (launch.applicationMade) {
        launch.applicationMade();
    }

    const QString requested = requestedLanguage(QCoreApplication::arguments());
    if (!requested.isEmpty() && !hasLanguage(requested)) {
        std::fprintf(stderr, "hollowquay: the language must be en or fr, not \"%s\"\n", qPrintable(requested));
        return 2;
    }
    const QLocale language = chooseLanguage(requested, QLocale::system().uiLanguages());
    useLanguage(app, language);

    QCommandLineParser parser;
    parser.setApplicationDescription(QCoreApplication::translate(
        "main", "Hollowquay BETA: the listings editor of the Hollowquay classifieds service."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption webHostOption(QStringLiteral("web-host"),
                                           QCoreApplication::translate("main",
                                                                       "The service's web host for this run, instead "
                                                                       "of the setting service/webHost (default %1).")
                                               .arg(QLatin1String(protocol::DefaultWebHost)),
                                           QStringLiteral("HOST[:PORT]"));
    parser.addOption(webHostOption);
    const QCommandLineOption importOption(
        QStringLiteral("import"),
        QCoreApplication::translate("main",
                                    "Opens the import of listings with this CSV file once the member has logged in."),
        QCoreApplication::translate("main", "FILE"));
    parser.addOption(importOption);
    // Read before the parser runs (above); listed here for --help.
    const QCommandLineOption languageOption(
        QStringLiteral("language"),
        QCoreApplication::translate("main", "The language of this run (en or fr), instead of the system's."),
        QStringLiteral("LANGUAGE"));
    parser.addOption(languageOption);
    parser.process(app);

    connection::Endpoints endpoints;
    endpoints.webHost = parser.isSet(webHostOption) ? parser.value(webHostOption) : storedWebHost();
    if (!isValidWebHost(endpoints.webHost)) {
        std::fprintf(stderr, "hollowquay: the web host must be HOST or HOST:PORT, not \"%s\"\n",
                     qPrintable(endpoints.webHost));
        return 2;
    }
    if (launch.mainPort) {
        endpoints.mainPort = *launch.mainPort;
    }

    // The web host answers while the windows are built.
    connection::HttpLimits limits;
    limits.timeout = endpoints.fetchTimeout;
    auto* firstDocument = new connection::HttpGet(
        QUrl(QStringLiteral("http://") + endpoints.webHost + protocol::ServiceDocumentPath.toString(),
             QUrl::StrictMode),
        limits);

    // Lets the window manager match the windows to the installed desktop entry and its icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(HQ_APP_ID));

    ClientProgram program(endpoints);
    program.keeper().useFirstDocument(firstDocument);
    program.keepDrafts(drafts::DraftStore::defaultFolder());
    program.checkSpelling(spelling::Speller::systemFolders(), spelling::Speller::languagesFor(language),
                          spelling::Speller::defaultOwnWordsFile());
    program.keepOutbox(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/outbox"));
    if (parser.isSet(importOption)) {
        program.importAfterLogin(QFileInfo(parser.value(importOption)).absoluteFilePath());
    }
    QObject::connect(&program, &ClientProgram::ended, &app, [] { QCoreApplication::exit(0); });
    // The icon's theme look-up and SVG plugin cost the start-up a few milliseconds that the login
    // window does not need: it comes once the first attempt to connect has an outcome, the window
    // usable by then. The desktop entry names the same icon meanwhile.
    QObject::connect(
        &program.keeper(), &connection::ConnectionKeeper::statusChanged, &app,
        [&app] {
            QTimer::singleShot(0, &app, [] {
                QApplication::setWindowIcon(
                    QIcon::fromTheme(QStringLiteral(HQ_APP_ID), QIcon(QStringLiteral(":/app/hollowquay.svg"))));
            });
        },
        Qt::SingleShotConnection);
    program.start();
    if (launch.started) {
        launch.started(program);
    }
    return QApplication::exec();
}

} // namespace hq::app
