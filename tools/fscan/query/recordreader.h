#pragma once
// The records of a list or a manifest, one at a time, as both are written:
// the first block (64 KiB) decides how records end, at a NUL byte where it
// holds one (as find -print0 and fscan -0 write them), else at a line feed,
// a carriage return before it dropped; a UTF-8 byte-order mark at the start is
// skipped. A record longer than the bound, a line that holds a NUL byte, or a
// file that cannot be read ends the reading with a message that names the
// file and the line.
#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

namespace fscan {

class RecordReader {
public:
    // `what`: what the file should be, for the messages ("list", "manifest").
    RecordReader(const std::string& name, std::size_t maxRecord, const char* what)
        : name_(name), maxRecord_(maxRecord), what_(what) {}

    // Hands each record to `take(record, error)`, which returns false with
    // `error` set to end the reading; false with `error` set when the reading
    // ended for any reason.
    template <class Take>
    bool read(std::FILE* stream, std::string& error, Take&& take) {
        std::string block(kBlockSize, '\0');
        // The first block whole, so that a NUL anywhere in it is seen before
        // the first record is split.
        std::size_t length = 0;
        while (length < block.size()) {
            const std::size_t n = std::fread(block.data() + length, 1, block.size() - length, stream);
            if (n == 0) break;
            length += n;
        }
        if (std::ferror(stream) != 0) return readFailed(error);
        std::string_view first(block.data(), length);
        nulEnded_ = first.find('\0') != std::string_view::npos;
        if (first.substr(0, 3) == "\xEF\xBB\xBF") first.remove_prefix(3);
        if (!feed(first, error, take)) return false;
        while (length == block.size()) {
            length = std::fread(block.data(), 1, block.size(), stream);
            if (std::ferror(stream) != 0) return readFailed(error);
            if (!feed(std::string_view(block.data(), length), error, take)) return false;
        }
        return pending_.empty() || hand(pending_, error, take);
    }

    bool nulEnded() const { return nulEnded_; }
    // The number of the record handed out last, from 1.
    std::size_t lineNumber() const { return lineNumber_; }
    // "NAME:LINE: ", the start of a message about that record.
    std::string where() const { return name_ + ":" + std::to_string(lineNumber_) + ": "; }

private:
    static constexpr std::size_t kBlockSize = 65536;

    bool readFailed(std::string& error) const {
        error = name_ + ": cannot read (is it a directory?)";
        return false;
    }

    // Splits `text` into records, joining the piece left over from the block before.
    template <class Take>
    bool feed(std::string_view text, std::string& error, Take& take) {
        const char end = nulEnded_ ? '\0' : '\n';
        while (!text.empty()) {
            const std::size_t stop = text.find(end);
            const std::string_view piece = text.substr(0, stop);
            if (!nulEnded_ && piece.find('\0') != std::string_view::npos) {
                ++lineNumber_;
                error = where() + "holds a NUL byte, which no " + what_ + " of lines does (is it a " + what_ + "?)";
                return false;
            }
            if (pending_.size() + piece.size() > maxRecord_) {
                ++lineNumber_;
                error = where() + "longer than " + std::to_string(maxRecord_) + " bytes (is it a " + what_ + "?)";
                return false;
            }
            if (stop == std::string_view::npos) {
                pending_.append(piece);
                return true;
            }
            bool ok;
            if (pending_.empty()) {
                ok = hand(piece, error, take);
            } else {
                pending_.append(piece);
                ok = hand(pending_, error, take);
                pending_.clear();
            }
            if (!ok) return false;
            text.remove_prefix(stop + 1);
        }
        return true;
    }

    template <class Take>
    bool hand(std::string_view record, std::string& error, Take& take) {
        ++lineNumber_;
        if (!nulEnded_ && !record.empty() && record.back() == '\r') record.remove_suffix(1);
        return take(record, error);
    }

    std::string name_;
    std::size_t maxRecord_;
    const char* what_;
    bool nulEnded_ = false;
    std::size_t lineNumber_ = 0;
    std::string pending_;
};

}  // namespace fscan
