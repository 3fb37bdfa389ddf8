#pragma once

#include <QLocale>
#include <QString>
#include <QStringList>

class QCoreApplication;

namespace hq::app {

// The language the program speaks: the one `requested` names ("fr", "fr_CA", "en"...) when it is
// not empty, else the first of the system's languages (LANGUAGE, then LC_ALL, LC_MESSAGES, LANG, as
// QLocale::uiLanguages() lists them) that the program has. English, the program's own, otherwise.
// A French without a country is Canada's, the members the French texts are written for.
QLocale chooseLanguage(const QString& requested, const QStringList& systemLanguages);

// The value of --language among the program's arguments, read before the parser is made so that its
// own texts are already translated; empty when it is not given.
QString requestedLanguage(const QStringList& arguments);

// Whether the program has the language that name ("fr", "en_CA", "fr-CA.UTF-8"...) names.
bool hasLanguage(const QString& name);

// Makes `language` the program's: its catalogue and Qt's own go onto app, and its formats become
// the default locale. English loads nothing, so that the program starts as fast as it always has.
void useLanguage(QCoreApplication& app, const QLocale& language);

} // namespace hq::app
