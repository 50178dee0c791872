#include "core/wintext.h"

#include "text_utf8.h"

#include <QList>

#include <array>
#include <string>

namespace {

// The character of every byte from 0x80, taken from the reader's own table
// so that both directions agree; U+FFFD where the code page has none.
const std::array<char32_t, 128> &highCharacters()
{
    static const std::array<char32_t, 128> table = [] {
        std::array<char32_t, 128> t{};
        for (int b = 0x80; b <= 0xFF; ++b) {
            const QString text = QString::fromStdString(cp1252_to_utf8(std::string(1, char(b))));
            t[b - 0x80] = text.size() == 1 ? text.at(0).unicode() : 0xFFFD;
        }
        return t;
    }();
    return table;
}

char toByte(char32_t c)
{
    if (c < 0x80)
        return static_cast<char>(c);
    if (c != 0xFFFD) {
        const std::array<char32_t, 128> &table = highCharacters();
        for (int i = 0; i < 128; ++i)
            if (table[i] == c)
                return static_cast<char>(0x80 + i);
    }
    return '?';
}

} // namespace

QString fromWindows1252(const QByteArray &bytes)
{
    return QString::fromStdString(cp1252_to_utf8(bytes.toStdString()));
}

QByteArray toWindows1252(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (const char32_t c : text.toUcs4())
        out.append(toByte(c));
    return out;
}
