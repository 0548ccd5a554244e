#include "query/caretline.h"

#include <vector>

#include "output/textescape.h"

namespace fscan {
namespace {

// One displayed character: what is shown for it, in how many columns, and
// the text units it stands for.
struct Cell {
    std::u16string shown;
    std::size_t width;
    bool tab;
    std::size_t unit;   // its first unit in the text
    std::size_t units;  // 1 or 2
};

// A tab spans at most this many columns; the window is measured with it.
constexpr std::size_t kTabColumns = 8;

Cell cellOf(char32_t c, std::size_t unit, std::size_t units) {
    Cell cell{{}, 1, false, unit, units};
    if (c == u'\t') {
        cell.shown = u"\t";
        cell.width = kTabColumns;
        cell.tab = true;
    } else if (c < 0x20) {
        cell.shown = static_cast<char16_t>(0x2400 + c);  // ␀ to ␟
    } else if (c == 0x7F) {
        cell.shown = u"\u2421";  // ␡
    } else if (c >= 0x80 && c < 0xA0) {
        cell.shown = u"\uFFFD";
    } else if (c > 0xFFFF) {
        cell.shown = {static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)),
                      static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF))};
        cell.width = displayColumns(c);
    } else {
        cell.shown = static_cast<char16_t>(c);
        cell.width = displayColumns(c);
    }
    return cell;
}

bool isHighSurrogate(char16_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool isLowSurrogate(char16_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

std::vector<Cell> cellsOf(const std::u16string& text) {
    std::vector<Cell> cells;
    for (std::size_t i = 0; i < text.size();) {
        const char16_t unit = text[i];
        if (isHighSurrogate(unit) && i + 1 < text.size() && isLowSurrogate(text[i + 1])) {
            const char32_t c = 0x10000 + ((static_cast<char32_t>(unit) - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            cells.push_back(cellOf(c, i, 2));
            i += 2;
        } else {
            // A unit that is no character (an unpaired surrogate, or on Linux
            // a byte that was not UTF-8) shows as the replacement character.
            const bool lone = isHighSurrogate(unit) || isLowSurrogate(unit);
            cells.push_back(cellOf(lone ? 0xFFFD : unit, i, 1));
            ++i;
        }
    }
    return cells;
}

void appendShown(const std::u16string& shown, std::string& out) { appendUtf8Lenient(shown.data(), shown.size(), out); }

}  // namespace

std::string caretLines(const std::u16string& text, std::size_t offset, const std::string& indent) {
    const std::vector<Cell> cells = cellsOf(text);
    const std::size_t count = cells.size();
    std::size_t caret = 0;  // the cell the caret stands under; count: after the last
    while (caret < count && cells[caret].unit + cells[caret].units <= offset) ++caret;

    std::size_t total = 1;  // the caret after the last character takes a column
    for (const Cell& cell : cells) total += cell.width;
    std::size_t first = 0, last = count;
    if (total > kCaretLineWidth) {
        // A window around the caret, a third of it before, "…" at each cut.
        const std::size_t room = kCaretLineWidth - 2;
        std::size_t used = 0;
        first = caret;
        while (first > 0 && used + cells[first - 1].width <= room / 3) used += cells[--first].width;
        last = caret;
        if (last < count) used += cells[last++].width;
        while (last < count && used + cells[last].width <= room) used += cells[last++].width;
        while (first > 0 && used + cells[first - 1].width <= room) used += cells[--first].width;
    }

    std::string lines = indent;
    if (first > 0) lines += "\xE2\x80\xA6";
    for (std::size_t i = first; i < last; ++i) appendShown(cells[i].shown, lines);
    if (last < count) lines += "\xE2\x80\xA6";
    lines += '\n';
    lines += indent;
    if (first > 0) lines += ' ';
    for (std::size_t i = first; i < caret; ++i) {
        if (cells[i].tab)
            lines += '\t';
        else
            lines.append(cells[i].width, ' ');
    }
    lines += "^\n";
    return lines;
}

}  // namespace fscan
