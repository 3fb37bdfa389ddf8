#include "app/language.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <memory>
#include <utility>

namespace hq::app {

namespace {

QLocale spoken(const QString& name)
{
    const QLocale locale(name);
    if (locale.language() != QLocale::French) {
        return QLocale(QLocale::English, QLocale::Canada);
    }
    const bool countryNamed = name.contains(u'_') || name.contains(u'-');
    return countryNamed ? locale : QLocale(QLocale::French, QLocale::Canada);
}

} // namespace

bool hasLanguage(const QString& name)
{
    const QLocale::Language language = QLocale(name).language();
    return language == QLocale::French || language == QLocale::English;
}

QLocale chooseLanguage(const QString& requested, const QStringList& systemLanguages)
{
    if (!requested.isEmpty()) {
        return spoken(requested);
    }
    for (const QString& name : systemLanguages) {
        // "C" and "POSIX" say nothing of a language; a language the program lacks leaves the next one.
        if (hasLanguage(name)) {
            return spoken(name);
        }
    }
    return spoken(QStringLiteral("en"));
}

QString requestedLanguage(const QStringList& arguments)
{
    const QString option = QStringLiteral("--language");
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (argument == QLatin1String("--")) {
            break;
        }
        if (argument == option && i + 1 < arguments.size()) {
            return arguments[i + 1];
        }
        if (argument.startsWith(option + u'=')) {
            return argument.mid(option.size() + 1);
        }
    }
    return {};
}

void useLanguage(QCoreApplication& app, const QLocale& language)
{
    QLocale::setDefault(language);
    if (language.language() == QLocale::English) {
        return;
    }
    // Qt's own texts (the Yes and No of a question, the file dialog) come from the system's Qt
    // catalogues; without them those few stay in English.
    const QString qtFolder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    for (const auto& [name, folder] : {std::pair{QStringLiteral("qtbase"), qtFolder},
                                       std::pair{QStringLiteral("hollowquay"), QStringLiteral(":/i18n")}}) {
        auto translator = std::make_unique<QTranslator>();
        if (translator->load(language, name, QStringLiteral("_"), folder)) {
            translator->setParent(&app);
            QCoreApplication::installTranslator(translator.release());
        }
    }
}

} // namespace hq::app
