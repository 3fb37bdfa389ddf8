/*
 * Finds the words of a text for the spelling checker. wordsToCheck walks the text and asks
 * runAround for the bounds of each run of word characters, keeping only runs that hold a lowercase
 * letter and no digit. wordAt uses the same runAround to find the run under a position or just
 * left of it. Because both share runAround, an apostrophe belongs to a word only when it sits
 * between word characters.
 */
#include "spellingwords.h"

#include <algorithm>

namespace hq::spelling {

namespace {

bool isApostrophe(QChar c)
{
    // U+2019 is the typographic right single quote, so "member’s" stays one word just as
    // "member's" does.
    return c == u'\'' || c == QChar(0x2019);
}

bool isWordPart(QChar c)
{
    return c.isLetterOrNumber() || c.isMark();
}

// The run of word characters around position, inner apostrophes included.
WordSpan runAround(QStringView text, qsizetype from)
{
    qsizetype start = from;
    // Going left, an apostrophe joins the run only when a word character lies before it. For
    // "it's" from the s (3): text[2] is an apostrophe with 't' before it, so start goes 3, 2, 1,
    // 0.
    while (start > 0 && (isWordPart(text[start - 1]) ||
                         (isApostrophe(text[start - 1]) && start > 1 && isWordPart(text[start - 2])))) {
        --start;
    }
    qsizetype end = from;
    while (end < text.size() && (isWordPart(text[end]) || (isApostrophe(text[end]) && end + 1 < text.size() &&
                                                           isWordPart(text[end + 1]) && end > start))) {
        ++end;
    }
    return WordSpan{start, end - start};
}

} // namespace

QList<WordSpan> wordsToCheck(QStringView text)
{
    QList<WordSpan> words;
    qsizetype i = 0;
    while (i < text.size()) {
        if (!isWordPart(text[i])) {
            ++i;
            continue;
        }
        const WordSpan run = runAround(text, i);
        i = run.end();
        bool digit = false;
        bool lower = false;
        for (const QChar c : text.mid(run.start, run.length)) {
            digit = digit || c.isDigit();
            lower = lower || c.isLower();
        }
        // A run holding a digit ("4x4") or no lowercase letter ("BMW") is skipped; i is already
        // past the run, so each run is looked at once.
        if (!digit && lower) {
            words.append(run);
        }
    }
    return words;
}

WordSpan wordAt(QStringView text, qsizetype position)
{
    position = std::clamp<qsizetype>(position, 0, text.size());
    if (position < text.size() && isWordPart(text[position])) {
        return runAround(text, position);
    }
    if (position > 0 && isWordPart(text[position - 1])) {
        return runAround(text, position - 1);
    }
    return WordSpan{position, 0};
}

} // namespace hq::spelling
