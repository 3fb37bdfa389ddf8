#pragma once

#include <QFuture>
#include <QHash>
#include <QLocale>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QStringView>

#include <memory>

namespace hq::spelling {

class Dictionary;

// The program's spelling checker: a Hunspell dictionary for the program's language, the member's
// own words kept in a file of their data folder, and the words ignored for this run. The dictionary
// loads in the background; until it has (or when none is installed) every word counts as right, so
// nothing is underlined and nothing is reported. Checking only reads text: it never changes it.
class Speller final : public QObject
{
    Q_OBJECT

public:
    // Looks in folders for the first of languages ("en_CA" finds en_CA.aff and en_CA.dic).
    Speller(QStringList folders, QStringList languages, QString ownWordsFile, QObject* parent = nullptr);
    ~Speller() override;

    // Where Debian's dictionary packages put their files.
    static QStringList systemFolders();
    // The dictionaries for a language, the preferred first.
    static QStringList languagesFor(const QLocale& locale);
    // The member's own words in the program's data folder.
    static QString defaultOwnWordsFile();

    bool isReady() const { return m_dictionary != nullptr; }
    // True until the search for a dictionary has ended, found or not.
    bool isLoading() const { return m_loading; }
    // The dictionary in use ("en_CA"), empty until one is loaded.
    QString language() const { return m_language; }

    bool isCorrect(QStringView word);
    // Whether isCorrect answers word without asking the dictionary.
    bool isKnown(QStringView word) const;
    QStringList suggestions(const QString& word, int most = 6);
    // Accepted until the program ends.
    void ignore(const QString& word);
    // Accepted from now on, and kept in the own words file (written whole or not at all). False
    // when the file could not be written; the word is accepted for this run all the same.
    bool addToDictionary(const QString& word);
    QStringList ownWords() const;

Q_SIGNALS:
    // The dictionary has loaded, or a word was added or ignored: what is shown is checked again.
    void wordsChanged();

private:
    bool save() const;

    QString m_ownWordsFile;
    QString m_language;
    bool m_loading = true;
    std::shared_ptr<Dictionary> m_dictionary;
    QSet<QString> m_ownWords;
    QSet<QString> m_ignored;
    // Typing checks the same words over and over; the dictionary is asked once for each.
    QHash<QString, bool> m_known;
};

} // namespace hq::spelling
