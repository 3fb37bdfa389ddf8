#pragma once

#include <QList>
#include <QStringView>

namespace hq::spelling {

// One word of a text: where it starts and how many characters it takes.
struct WordSpan
{
    qsizetype start = 0;
    qsizetype length = 0;

    qsizetype end() const { return start + length; }
    bool operator==(const WordSpan&) const = default;
};

// The words worth checking: runs of letters, with apostrophes inside them ("member's"). Runs that
// hold a digit ("4x4", "2br") and words in capitals only (makes, acronyms) are left out.
QList<WordSpan> wordsToCheck(QStringView text);

// The word (letters and inner apostrophes) that holds position, or touches it from the left; an
// empty span when there is none.
WordSpan wordAt(QStringView text, qsizetype position);

} // namespace hq::spelling
