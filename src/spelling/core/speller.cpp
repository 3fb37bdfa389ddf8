/*
 * Checks spelling against one Hunspell dictionary, together with the user's own words and words
 * ignored for the session. The constructor reads the own-words file at once and runs load on a
 * worker; until its result arrives, isCorrect accepts every word and suggestions is empty. Answers
 * are cached per word in m_known, and every change to the word sets updates that cache and emits
 * wordsChanged. addToDictionary rewrites the own-words file through save, one UTF-8 word per line,
 * the format readOwnWords reads back.
 */
#include "speller.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QSaveFile>
#include <QStandardPaths>
#include <QtConcurrent/QtConcurrentRun>

#include <hunspell.hxx>

#include <string>

namespace hq::spelling {

namespace {

// A word longer than this is never a word a member meant; Hunspell is not asked.
constexpr qsizetype MaxWordLength = 64;

} // namespace

// One loaded Hunspell dictionary and the text encoding of its files.
class Dictionary
{
public:
    Dictionary(const QString& aff, const QString& dic)
        : m_hunspell(QFile::encodeName(aff).constData(), QFile::encodeName(dic).constData())
    {
        // Only UTF-8 and Latin-1 dictionaries are handled. Any other encoding marks the dictionary
        // unusable, so load moves on to the next candidate.
        const QByteArray encoding = QByteArray::fromStdString(m_hunspell.get_dict_encoding()).toUpper();
        if (encoding == "UTF-8") {
            m_utf8 = true;
        } else if (encoding == "ISO8859-1" || encoding == "ISO-8859-1") {
            m_utf8 = false;
        } else {
            m_usable = false;
        }
    }

    bool usable() const { return m_usable; }

    bool spell(QStringView word)
    {
        std::string bytes;
        // A word that a Latin-1 dictionary cannot hold counts as correct rather than being
        // flagged.
        return !encode(word, bytes) || m_hunspell.spell(bytes);
    }

    QStringList suggest(const QString& word)
    {
        std::string bytes;
        QStringList result;
        if (!encode(word, bytes)) {
            return result;
        }
        for (const std::string& s : m_hunspell.suggest(bytes)) {
            const QByteArray raw = QByteArray::fromStdString(s);
            result.append(m_utf8 ? QString::fromUtf8(raw) : QString::fromLatin1(raw));
        }
        return result;
    }

    void add(const QString& word)
    {
        std::string bytes;
        if (encode(word, bytes)) {
            m_hunspell.add(bytes);
        }
    }

private:
    // False for a word the dictionary's encoding cannot hold: it is not checked.
    bool encode(QStringView word, std::string& out) const
    {
        if (m_utf8) {
            out = word.toUtf8().toStdString();
            return true;
        }
        for (const QChar c : word) {
            if (c.unicode() > 0xff) {
                return false;
            }
        }
        out = word.toLatin1().toStdString();
        return true;
    }

    Hunspell m_hunspell;
    bool m_utf8 = true;
    bool m_usable = true;
};

namespace {

struct Loaded
{
    std::shared_ptr<Dictionary> dictionary;
    QString language;
};

Loaded load(const QStringList& folders, const QStringList& languages)
{
    // Languages form the outer loop, so the preferred language in a later folder wins over the
    // next language in an earlier folder. The first usable pair is returned; if none is usable,
    // the dictionary is null.
    for (const QString& language : languages) {
        for (const QString& folder : folders) {
            const QDir dir(folder);
            const QString aff = dir.filePath(language + QStringLiteral(".aff"));
            const QString dic = dir.filePath(language + QStringLiteral(".dic"));
            if (!QFile::exists(aff) || !QFile::exists(dic)) {
                continue;
            }
            auto dictionary = std::make_shared<Dictionary>(aff, dic);
            if (dictionary->usable()) {
                return Loaded{std::move(dictionary), language};
            }
        }
    }
    return {};
}

QSet<QString> readOwnWords(const QString& path)
{
    QSet<QString> words;
    QFile file(path);
    if (path.isEmpty() || !file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return words;
    }
    const QString text = QString::fromUtf8(file.readAll());
    for (const QString& line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (const QString word = line.trimmed(); !word.isEmpty()) {
            words.insert(word);
        }
    }
    return words;
}

} // namespace

Speller::Speller(QStringList folders, QStringList languages, QString ownWordsFile, QObject* parent)
    : QObject(parent)
    , m_ownWordsFile(std::move(ownWordsFile))
    , m_ownWords(readOwnWords(m_ownWordsFile))
{
    // A dictionary takes a tenth of a second and more to load: not on the windows' thread.
    auto* watcher = new QFutureWatcher<Loaded>(this);
    connect(watcher, &QFutureWatcher<Loaded>::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_loading = false;
        const Loaded loaded = watcher->result();
        if (!loaded.dictionary) {
            return;
        }
        m_dictionary = loaded.dictionary;
        m_language = loaded.language;
        // Own words, including any added while loading, are put into Hunspell. The cache is
        // cleared so every word is checked again, and ignored and own words are still found
        // through their sets.
        for (const QString& word : std::as_const(m_ownWords)) {
            m_dictionary->add(word);
        }
        m_known.clear();
        Q_EMIT wordsChanged();
    });
    // folders and languages are moved into the task, which runs load on a worker thread. The
    // finished slot then runs on this object's thread.
    watcher->setFuture(QtConcurrent::run(
        [folders = std::move(folders), languages = std::move(languages)] { return load(folders, languages); }));
}

Speller::~Speller() = default;

QStringList Speller::systemFolders()
{
    return {QStringLiteral("/usr/share/hunspell"), QStringLiteral("/usr/share/myspell"),
            QStringLiteral("/usr/share/myspell/dicts")};
}

QStringList Speller::languagesFor(const QLocale& locale)
{
    if (locale.language() == QLocale::French) {
        // The order is a preference, since load takes the first language with a usable dictionary.
        // Any locale that is not French gets English.
        return {QStringLiteral("fr_CA"), QStringLiteral("fr"), QStringLiteral("fr_FR")};
    }
    return {QStringLiteral("en_CA"), QStringLiteral("en_US")};
}

QString Speller::defaultOwnWordsFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation) + QStringLiteral("/words.dic");
}

bool Speller::isCorrect(QStringView word)
{
    // Without a dictionary, or for a word over 64 characters, the word is accepted and nothing is
    // cached.
    if (!m_dictionary || word.size() > MaxWordLength) {
        return true;
    }
    const QString key = word.toString();
    if (const auto known = m_known.constFind(key); known != m_known.constEnd()) {
        return known.value();
    }
    // False answers are cached too, so Hunspell is asked about a word at most once until the cache
    // is cleared.
    const bool correct = m_ignored.contains(key) || m_ownWords.contains(key) || m_dictionary->spell(word);
    m_known.insert(key, correct);
    return correct;
}

bool Speller::isKnown(QStringView word) const
{
    // True when isCorrect would answer at once: no dictionary, an over-long word, or a cached
    // answer.
    return !m_dictionary || word.size() > MaxWordLength || m_known.contains(word.toString());
}

QStringList Speller::suggestions(const QString& word, int most)
{
    if (!m_dictionary || word.size() > MaxWordLength) {
        return {};
    }
    QStringList all = m_dictionary->suggest(word);
    // Hunspell's order is kept; with eight suggestions and most 5, the first five are returned.
    if (all.size() > most) {
        all.resize(most);
    }
    return all;
}

void Speller::ignore(const QString& word)
{
    m_ignored.insert(word);
    m_known.insert(word, true);
    Q_EMIT wordsChanged();
}

bool Speller::addToDictionary(const QString& word)
{
    const QString clean = word.trimmed();
    // A newline would split the word across two lines of the file, and readOwnWords would read it
    // back as two words.
    if (clean.isEmpty() || clean.contains(QLatin1Char('\n'))) {
        return false;
    }
    m_ownWords.insert(clean);
    // If the dictionary is not loaded yet, the word reaches it from m_ownWords when the load
    // finishes.
    if (m_dictionary) {
        m_dictionary->add(clean);
    }
    m_known.insert(clean, true);
    Q_EMIT wordsChanged();
    // The word stays accepted for this session even when saving fails and false is returned.
    return save();
}

QStringList Speller::ownWords() const
{
    QStringList words(m_ownWords.cbegin(), m_ownWords.cend());
    words.sort();
    return words;
}

bool Speller::save() const
{
    // The folder is created if it is missing, and the whole sorted list is rewritten each time.
    // QSaveFile replaces the file only on commit, so a failed write leaves the old file in place.
    if (m_ownWordsFile.isEmpty() || !QDir().mkpath(QFileInfo(m_ownWordsFile).absolutePath())) {
        return false;
    }
    QSaveFile file(m_ownWordsFile);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) {
        return false;
    }
    for (const QString& word : ownWords()) {
        file.write(word.toUtf8() + '\n');
    }
    return file.commit();
}

} // namespace hq::spelling
