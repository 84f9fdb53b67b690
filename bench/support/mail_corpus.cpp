/*
 * Makes invented mail messages by sampling words from a weighted vocabulary. The constructor
 * builds 6,000 words ordered from common to rare, with running sums of their weights beside them;
 * word() samples that pair, bodyText() joins samples up to a byte count, and message() puts the
 * parts of a mail together. The sampling methods share random_ and move it on, so a message's text
 * depends on the calls made before it, while its id and receipt time come from the index alone.
 */
#include "support/mail_corpus.h"

namespace corvane::bench {

namespace {

// Position sets frequency: this list goes into vocabulary_ first, so its first entry is the most
// common word. Adding or moving an entry changes the weights of the words after it.
const QStringList kChinese = {
    QStringLiteral("会议"), QStringLiteral("纪要"), QStringLiteral("季度"), QStringLiteral("预算"), QStringLiteral("报告"),
    QStringLiteral("项目"), QStringLiteral("进度"), QStringLiteral("客户"), QStringLiteral("合同"), QStringLiteral("发票"),
    QStringLiteral("请查收"), QStringLiteral("附件"), QStringLiteral("销售额"), QStringLiteral("同比增长"),
    QStringLiteral("周末"), QStringLiteral("安排"), QStringLiteral("感谢"), QStringLiteral("确认"), QStringLiteral("部门"),
    QStringLiteral("审批"), QStringLiteral("流程"), QStringLiteral("系统"), QStringLiteral("升级"), QStringLiteral("通知"),
    QStringLiteral("上海"), QStringLiteral("北京"), QStringLiteral("深圳"), QStringLiteral("培训"), QStringLiteral("报名"),
    QStringLiteral("数据"), QStringLiteral("分析"), QStringLiteral("方案"), QStringLiteral("反馈"), QStringLiteral("意见"),
    QStringLiteral("尽快"), QStringLiteral("回复"), QStringLiteral("谢谢"), QStringLiteral("您好"), QStringLiteral("团队"),
};
// Follows the 39 Chinese words, so its first entry has index 39 and weight 1/40. Subjects also
// draw from it through pick(), which ignores those weights.
const QStringList kEnglish = {
    QStringLiteral("meeting"), QStringLiteral("budget"), QStringLiteral("review"), QStringLiteral("quarterly"),
    QStringLiteral("invoice"), QStringLiteral("release"), QStringLiteral("schedule"), QStringLiteral("customer"),
    QStringLiteral("update"), QStringLiteral("please"), QStringLiteral("attached"), QStringLiteral("report"),
    QStringLiteral("deadline"), QStringLiteral("Shanghai"), QStringLiteral("Q3"), QStringLiteral("KPI"),
    QStringLiteral("roadmap"), QStringLiteral("feedback"), QStringLiteral("team"), QStringLiteral("thanks"),
};
const QStringList kNames = {QStringLiteral("wang"), QStringLiteral("li"), QStringLiteral("zhang"), QStringLiteral("liu"),
                            QStringLiteral("chen"), QStringLiteral("yang"), QStringLiteral("huang"), QStringLiteral("zhao"),
                            QStringLiteral("tanaka"), QStringLiteral("smith"), QStringLiteral("garcia"), QStringLiteral("kim")};
const QStringList kDomains = {QStringLiteral("qq.com"), QStringLiteral("163.com"), QStringLiteral("126.com"),
                              QStringLiteral("icloud.com"), QStringLiteral("yahoo.com"), QStringLiteral("example.cn")};


// Common characters from which the long tail of Chinese words is made.
const QString kCharacters = QStringLiteral(
    "的一是在不了有和人这中大为上个国我以要他时来用们生到作地于出就分对成会可主发年动同工也能下过子说产种面而方后多定"
    "行学法所民得经十三之进着等部度家电力里如水化高自二理起小物现实加量都两体制机当使点从业本去把性好应开它合还因由其"
    "些然前外天政四日那社义事平形相全表间样与关各重新线内数正心反你明看原又么利比或但质气第向道命此变条只没结解问意建"
    "月公无系军很情者最立代想已通并提直题党程展五果料象员革位入常文总次品式活设及管特件长求老头基资边流路级少图山统接"
    "知较将组见计别她手角期根论运农指几九区强放决西被干做必战先回则任取据处队南给色光门即保治北造百规热领七海口东导器"
    "压志世金增争济阶油思术极交受联什认六共权收证改清己美再采转更单风切打白教速花带安场身车例真务具万每目至达走积示议"
    "声报斗完类八离华名确才科张信马节话米整空元况今集温传土许步群广石记需段研界拉林律叫且究观越织装影算低持音众书布复"
    "容儿须际商非验连断深难近矿千周委素技备半办青省列习响约支般史感劳便团往酸历市克何除消构府称太准精值号率族维划选标"
    "写存候毛亲快效斯院查江型眼王按格养易置派层片始却专状育厂京识适属圆包火住调满县局照参红细引听该铁价严龙飞");
const QString kSyllables[] = {
    QStringLiteral("ka"), QStringLiteral("lo"), QStringLiteral("ren"), QStringLiteral("mi"), QStringLiteral("tor"),
    QStringLiteral("sa"), QStringLiteral("ve"), QStringLiteral("pli"), QStringLiteral("den"), QStringLiteral("qu"),
    QStringLiteral("ist"), QStringLiteral("or"), QStringLiteral("ban"), QStringLiteral("cho"), QStringLiteral("ex"),
    QStringLiteral("mu"), QStringLiteral("gra"), QStringLiteral("ti"), QStringLiteral("fen"), QStringLiteral("wal")};

} // namespace

MailCorpus::MailCorpus(unsigned seed) : random_(seed)
{
    // The words people actually write first, then a long tail; sampled by Zipf's law, as words
    // in real text are, so a common word is in many messages and a rare one in few.
    vocabulary_ = kChinese + kEnglish;
    // A generator of its own keeps these draws out of random_, so the size of the vocabulary does
    // not shift the sequence that messages start from.
    std::mt19937 words(seed + 1);
    while (vocabulary_.size() < 6000) {
        // The listed words bring the size to 59, so the first addition is a Chinese pair (59 % 3
        // is 2) and the next a Latin word (60 % 3 is 0); after that, two pairs come to each Latin
        // word.
        if (vocabulary_.size() % 3 != 0) {
            vocabulary_.append(QString(kCharacters.at(words() % kCharacters.size())) +
                               kCharacters.at(words() % kCharacters.size()));
        } else {
            QString word;
            for (int n = 2 + int(words() % 2); n > 0; --n)
                word += kSyllables[words() % std::size(kSyllables)];
            vocabulary_.append(word);
        }
    }
    // Rank r weighs 1/r, so the sums run 1, 1.5, 1.833 and end near 9.28. The 59 listed words hold
    // about 4.66 of that, half of the draws.
    double total = 0;
    for (qsizetype rank = 1; rank <= vocabulary_.size(); ++rank) {
        total += 1.0 / double(rank);
        cumulative_.push_back(total);
    }
}

// The list must not be empty, as its size is the divisor.
QString MailCorpus::pick(const QStringList &words)
{
    return words.at(static_cast<qsizetype>(random_() % static_cast<unsigned>(words.size())));
}

QString MailCorpus::word()
{
    const double target = std::uniform_real_distribution<double>(0, cumulative_.back())(random_);
    // The first sum not below the target gives the index: a target of 1.2 passes 1 and stops at
    // 1.5, index 1. A target equal to the last sum still finds an entry.
    const auto rank = std::lower_bound(cumulative_.begin(), cumulative_.end(), target) - cumulative_.begin();
    return vocabulary_.at(static_cast<qsizetype>(rank));
}

QString MailCorpus::vocabularyWord(int rank) const
{
    return vocabulary_.at(rank);
}

QString MailCorpus::bodyText(int bytes)
{
    QString text;
    int size = 0;
    // Counts UTF-8 bytes, not characters, and stops after the word that reaches the limit, so the
    // text can run over by up to 15 bytes. Zero or less gives an empty text.
    while (size < bytes) {
        QString word = this->word();
        if (word.at(0).unicode() < 0x80)
            word += QLatin1Char(' ');
        text += word;
        size += static_cast<int>(word.toUtf8().size());
        if (random_() % 12 == 0) {
            text += QStringLiteral("。\n");
            // The full stop takes three bytes in UTF-8 and the newline one.
            size += 4;
        }
    }
    return text;
}

LocalMailMessage MailCorpus::message(int index)
{
    const QString id = QStringLiteral("INBOX:1:%1").arg(index);
    // word() adds no space, so the first two words run together even when both are Latin.
    QString subject = word() + word() + QLatin1Char(' ') + pick(kEnglish) + QLatin1Char(' ') + word();
    const QString body = bodyText(2048);
    // 12 names, 40 numbers and 6 domains allow 2,880 different addresses.
    const QString sender = pick(kNames) + QString::number(random_() % 40) + QLatin1Char('@') + pick(kDomains);
    // Roughly ten minutes apart, with an occasional tie.
    const qint64 receivedAt = 1'600'000'000'000 + qint64(index) * 600'000 - (index % 7 == 0 ? 600'000 : 0);
    return LocalMailMessage{
        .id = id,
        .providerMessageId = id,
        .mailboxId = QStringLiteral("inbox"),
        .threadId = QString(),
        .sender = sender,
        .recipients = {QStringLiteral("me@qq.com")},
        .subject = subject,
        .preview = body.left(160),
        .bodyPlain = body,
        .bodyHtml = std::nullopt,
        .receivedAt = fromStoredMillis(receivedAt),
        .isRead = random_() % 4 != 0,
    };
}

} // namespace corvane::bench
