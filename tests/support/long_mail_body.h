#pragma once

#include <QString>
#include <QStringList>

namespace corvane::testing {

// A body of about 200 KB in Chinese, English and Japanese: paragraphs of different lengths,
// mostly apart by a blank line and sometimes by a single line break, and "The end." last.
inline QString longMailBody()
{
    const QStringList paragraphs = {
        QStringLiteral("季度预算复核：请在周五前确认各部门的差旅与采购明细，逾期未确认的条目将顺延到下个季度处理。"),
        QStringLiteral("The revised timeline is below. Please review it before Thursday and tell me what still needs work."),
        QStringLiteral("来週の打ち合わせの議題について、資料を添付しましたのでご確認ください。"),
    };
    QString body;
    for (int i = 0; body.size() < 200 * 1024; ++i)
        body += paragraphs[i % 3].repeated(1 + i % 7) + (i % 4 == 3 ? QStringLiteral("\n") : QStringLiteral("\n\n"));
    return body + QStringLiteral("The end.");
}

} // namespace corvane::testing
