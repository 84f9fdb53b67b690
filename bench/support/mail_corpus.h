#pragma once

#include "storage/local_mail_records.h"

#include <random>
#include <vector>

namespace corvane::bench {

// Deterministic, realistic mail: subjects and bodies of mixed Chinese and English, about 2 KB of
// UTF-8 per body, a few hundred senders, receipt times spread over years with some ties.
class MailCorpus {
public:
    explicit MailCorpus(unsigned seed = 20261215);
    LocalMailMessage message(int index);
    QString bodyText(int bytes);
    // The word of the given frequency rank (0 is the most common).
    QString vocabularyWord(int rank) const;

private:
    QString pick(const QStringList &words);
    QString word();

    std::mt19937 random_;
    QStringList vocabulary_;
    std::vector<double> cumulative_;
};

} // namespace corvane::bench
