#pragma once

#include <QString>

namespace corvane {

// The readable text of an HTML mail body: active and embedded content dropped, a line break after
// each block element, nothing rendered. Never fails; the parser repairs any input.
QString mailHtmlToText(const QString &html);

} // namespace corvane
