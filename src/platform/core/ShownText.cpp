#include "platform/core/ShownText.h"

namespace tavlora {

QString shownText(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t u = text.at(i).unicode();
        const bool pair = QChar::isHighSurrogate(u) && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
        if (pair)
            u = QChar::surrogateToUcs4(text.at(i), text.at(i + 1));
        // By kind rather than by list: the kinds that draw nothing of their own, turn text around or break
        // a line where Qt draws it (U+2028, U+2029), whichever of them a later Unicode adds.
        bool hidden = false;
        switch (QChar::category(u)) {
        case QChar::Other_Control:
        case QChar::Other_Format:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            hidden = true;
            break;
        default:
            break;
        }
        if (u == '\n')
            out += QStringLiteral("\\n");
        else if (u == '\r')
            out += QStringLiteral("\\r");
        else if (u == '\t')
            out += QStringLiteral("\\t");
        else if (hidden)
            out += QStringLiteral("[U+%1]").arg(QString::number(quint32(u), 16).toUpper().rightJustified(4, QLatin1Char('0')));
        else
            out += pair ? text.mid(i, 2) : QString(text.at(i));
        if (pair)
            ++i;
    }
    return out;
}

} // namespace tavlora
