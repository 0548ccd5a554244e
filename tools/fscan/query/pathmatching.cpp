#include "query/pathmatching.h"

#include <map>
#include <utility>

#include "platform/platform.h"

namespace fscan {
namespace {

bool endsWith(const std::u16string& text, const std::u16string& end) {
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// Where the variables of a query path lie: between a "%" and the next one.
std::vector<std::u16string> literalPieces(const std::u16string& text, bool& hasVariables) {
    std::vector<std::u16string> pieces(1);
    hasVariables = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const std::size_t closing = text[i] == u'%' ? text.find(u'%', i + 1) : std::u16string::npos;
        if (closing == std::u16string::npos) {
            pieces.back() += text[i];
            continue;
        }
        hasVariables = true;
        pieces.emplace_back();
        i = closing;
    }
    return pieces;
}

// Whether `expanded` can be `text` with its variables replaced.
bool expandsTo(const std::u16string& text, const std::u16string& expanded) {
    bool hasVariables;
    const std::vector<std::u16string> pieces = literalPieces(text, hasVariables);
    if (!hasVariables) return text == expanded;
    if (expanded.compare(0, pieces.front().size(), pieces.front()) != 0 || !endsWith(expanded, pieces.back()) ||
        expanded.size() < pieces.front().size() + pieces.back().size()) {
        return false;
    }
    std::size_t at = pieces.front().size();
    const std::size_t end = expanded.size() - pieces.back().size();
    for (std::size_t i = 1; i + 1 < pieces.size(); ++i) {
        const std::size_t found = expanded.find(pieces[i], at);
        if (found == std::u16string::npos || found + pieces[i].size() > end) return false;
        at = found + pieces[i].size();
    }
    return true;
}

// The resolver drops a path whose folder variables do not expand, or that
// does not fit its buffers, without a word.
bool mayBeDropped(const std::u16string& text) {
    bool hasVariables;
    literalPieces(text, hasVariables);
    return hasVariables || text.size() >= platform::kMaxPath;
}

// How well a heard path fits a query path: 2 as written (with its media, or
// without it when it is the default one), 1 with its folder variables
// expanded, 0 not at all.
int matchScore(const std::u16string& text, const std::u16string& defaultMedia, const HeardPath& heard) {
    const std::u16string withMedia = heard.media + u"::" + heard.pathName;
    const bool inDefaultMedia = heard.media == defaultMedia && heard.pathName.find(u"::") == std::u16string::npos;
    if (text == withMedia || (inDefaultMedia && text == heard.pathName)) return 2;
    if (expandsTo(text, withMedia) || (inDefaultMedia && expandsTo(text, heard.pathName))) return 1;
    return 0;
}

// For each number i of heard paths taken before a query path, the best score
// of fitting the rest, sorted by i.
using Scores = std::vector<std::pair<std::size_t, int>>;

int scoreAt(const Scores& scores, std::size_t i) {
    for (const auto& [at, score] : scores) {
        if (at == i) return score;
    }
    return -1;
}

}  // namespace

std::vector<std::size_t> matchHeardPaths(const std::vector<std::u16string>& texts, const std::u16string& defaultMedia,
                                         const std::vector<HeardPath>& heard) {
    const std::size_t paths = texts.size(), count = heard.size();
    std::vector<std::size_t> turns(paths, kNotHeard);
    // best[j] for the query paths from j on; each set holds as many entries
    // as there are paths with variables after j, plus one.
    std::vector<Scores> best(paths + 1);
    best[paths] = {{count, 0}};
    for (std::size_t j = paths; j-- > 0;) {
        const bool droppable = mayBeDropped(texts[j]);
        std::map<std::size_t, int> scores;
        const auto offer = [&scores](std::size_t i, int score) {
            const auto [at, fresh] = scores.emplace(i, score);
            if (!fresh && score > at->second) at->second = score;
        };
        for (const auto& [next, rest] : best[j + 1]) {
            const int taken = next > 0 ? matchScore(texts[j], defaultMedia, heard[next - 1]) : 0;
            if (taken > 0) offer(next - 1, taken + rest);
            if (droppable) offer(next, rest);
        }
        best[j].assign(scores.begin(), scores.end());
    }
    if (scoreAt(best[0], 0) < 0) {
        for (std::size_t i = 0; i < count && i < paths; ++i) turns[i] = i;
        return turns;
    }
    std::size_t i = 0;
    for (std::size_t j = 0; j < paths; ++j) {
        const int here = scoreAt(best[j], i);
        const int taken = i < count ? matchScore(texts[j], defaultMedia, heard[i]) : 0;
        const int after = scoreAt(best[j + 1], i + 1);
        if (taken > 0 && after >= 0 && taken + after == here) turns[j] = i++;
    }
    return turns;
}

}  // namespace fscan
