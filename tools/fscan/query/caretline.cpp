#include "query/caretline.h"

#include <vector>

#include "output/textescape.h"

namespace fscan {
namespace {

struct Range {
    char32_t first, last;
};

// Characters a terminal shows in no column of their own: combining marks,
// zero-width spaces and joiners, variation selectors.
constexpr Range kZeroWidth[] = {
    {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
    {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
    {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0900, 0x0902},
    {0x093C, 0x093C}, {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0E31, 0x0E31}, {0x0E34, 0x0E3A},
    {0x0E47, 0x0E4E}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF}, {0x200B, 0x200F}, {0x2060, 0x2064},
    {0x20D0, 0x20FF}, {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
};

// Characters a terminal shows in two columns: East Asian wide and full-width
// forms, and the pictographs shown as emoji.
constexpr Range kDoubleWidth[] = {
    {0x1100, 0x115F},   {0x231A, 0x231B},   {0x2E80, 0x303E},   {0x3041, 0x33FF},   {0x3400, 0x4DBF},
    {0x4E00, 0x9FFF},   {0xA000, 0xA4CF},   {0xA960, 0xA97F},   {0xAC00, 0xD7A3},   {0xF900, 0xFAFF},
    {0xFE10, 0xFE19},   {0xFE30, 0xFE6F},   {0xFF00, 0xFF60},   {0xFFE0, 0xFFE6},   {0x1F300, 0x1F64F},
    {0x1F900, 0x1F9FF}, {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
};

template <std::size_t N>
bool inRanges(char32_t c, const Range (&ranges)[N]) {
    for (const Range& range : ranges) {
        if (c >= range.first && c <= range.last) return true;
    }
    return false;
}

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
        cell.width = inRanges(c, kDoubleWidth) ? 2 : inRanges(c, kZeroWidth) ? 0 : 1;
    } else {
        cell.shown = static_cast<char16_t>(c);
        cell.width = inRanges(c, kDoubleWidth) ? 2 : inRanges(c, kZeroWidth) ? 0 : 1;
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
        if (cells[i].tab) lines += '\t';
        else lines.append(cells[i].width, ' ');
    }
    lines += "^\n";
    return lines;
}

}  // namespace fscan
