#include "design/mail_fonts.h"

#include "design/mail_tokens.h"

#include <QFileInfo>
#include <QFont>
#include <QFontDatabase>
#include <QGuiApplication>

namespace corvane {

bool registerMailFonts()
{
    // The Debian package's collections hold every CJK face (SC, TC, JP, KR, HK). Loading them
    // reads every face, so it is done only where the system's font configuration leaves them out.
    static const char *const files[] = {
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc",
        "/usr/share/fonts/opentype/noto/NotoSansCJK-Bold.ttc",
    };
    if (!QFontDatabase::families().contains(mailFontFace())) {
        for (const char *file : files) {
            const QString path = QString::fromUtf8(file);
            if (QFileInfo::exists(path))
                QFontDatabase::addApplicationFont(path);
        }
    }
    // The family is a name of our own: the font database finds no face by it and takes the
    // substitute, so every weight of the face answers to it.
    QFont::insertSubstitution(MailTheme::fontFamily(), mailFontFace());

    QFont font = QGuiApplication::font();
    font.setFamilies({MailTheme::fontFamily()});
    QGuiApplication::setFont(font);
    return QFontDatabase::families().contains(mailFontFace());
}

} // namespace corvane
