#pragma once
// MD5 of several independent messages at once: each message is a lane, and a
// kernel runs the compression function of every lane side by side in the
// lanes of vector registers (4 with SSE2, 8 with AVX2, 16 with AVX-512), or
// lane after lane on the portable path. The kernel is chosen at run time
// from the processor's features; tests and benchmarks may force one.
//
// Md5Lanes schedules the lanes: each has its own length and state, is fed
// and finished on its own, and is handed back as soon as it has taken all it
// was given (to be fed again) or its digest is ready. Allocates nothing.
#include <cstddef>
#include <cstdint>

#include "digest/md5.h"

namespace digest {

inline constexpr std::size_t kMaxMd5Lanes = 16;

enum class Md5LanesPath {
    portable,  // each lane in turn through the single-stream function; runs anywhere
    sse2,      // 4 lanes in 128-bit registers
    avx2,      // 8 lanes in 256-bit registers
    avx512,    // 16 lanes in 512-bit registers
};

inline constexpr Md5LanesPath kMd5LanesPaths[] = {Md5LanesPath::portable, Md5LanesPath::sse2, Md5LanesPath::avx2,
                                                  Md5LanesPath::avx512};

// The lanes' states, word by word: state[w][lane] is word w (a, b, c, d) of a lane.
using Md5LaneStates = std::uint32_t[4][kMaxMd5Lanes];

// Runs the compression function over `blocks` 64-byte blocks of each of the
// path's lanes; lane i reads data[i], data[i] + 64, ...
using Md5LanesKernel = void (*)(Md5LaneStates& state, const std::uint8_t* const data[kMaxMd5Lanes], std::size_t blocks);

const char* md5LanesPathName(Md5LanesPath path);
// How many lanes the path runs at once.
std::size_t md5LanesWidth(Md5LanesPath path);
// The path's kernel, or null when this processor cannot run it.
Md5LanesKernel md5LanesKernel(Md5LanesPath path);
Md5LanesPath fastestMd5LanesPath();
Md5LanesPath activeMd5LanesPath();
// Changes the path in use; false, changing nothing, when this processor cannot
// run it. Change it only while no digest is being computed.
bool setActiveMd5LanesPath(Md5LanesPath path);

class Md5Lanes {
public:
    // With the path in use.
    Md5Lanes();
    // With `path`, which this processor must be able to run.
    explicit Md5Lanes(Md5LanesPath path);
    Md5Lanes(const Md5Lanes&) = delete;
    Md5Lanes& operator=(const Md5Lanes&) = delete;

    std::size_t width() const { return width_; }
    Md5LanesPath path() const { return path_; }

    // Starts a new message in an idle lane.
    void start(std::size_t lane);
    // Gives a started lane its next bytes, of any length, once after start
    // and once each time it is handed back waiting; they must stay in place
    // until it is handed back again. finish() may follow at once.
    void feed(std::size_t lane, const void* data, std::size_t length);
    // Ends the lane's message: its padding is queued after what it was fed.
    void finish(std::size_t lane);
    // Drops the lane's message; the lane is idle.
    void abandon(std::size_t lane);

    // Runs the lanes until at least one of those with work has taken all of
    // it; returns the lanes handed back (bit i for lane i): those waiting for
    // bytes and those with their digest ready. 0 when no lane has work.
    std::uint32_t run();

    // Whether the lane's digest is ready.
    bool ready(std::size_t lane) const { return lanes_[lane].phase == Phase::ready; }
    // Writes a ready lane's digest; the lane is idle.
    void digest(std::size_t lane, std::uint8_t out[kMd5DigestSize]);

private:
    enum class Phase : std::uint8_t { idle, open, finishing, ready };

    // What a lane has to run: up to three pieces in turn, a block completed
    // from its carried bytes, the whole blocks of what it was fed, its
    // padding.
    struct Piece {
        const std::uint8_t* data = nullptr;
        std::size_t blocks = 0;
    };

    struct Lane {
        Phase phase = Phase::idle;
        std::uint8_t pieceCount = 0;
        std::uint8_t pieceNext = 0;
        std::uint8_t carried = 0;  // bytes in `carry` that wait for a whole block
        std::uint64_t length = 0;  // bytes fed
        Piece pieces[3];
        alignas(64) std::uint8_t carry[64];
        alignas(64) std::uint8_t joined[64];  // a block made of carried and fed bytes
        alignas(64) std::uint8_t padding[128];
    };

    bool hasWork(const Lane& lane) const { return lane.pieceNext < lane.pieceCount; }
    void queue(Lane& lane, const std::uint8_t* data, std::size_t blocks);
    // Advances the lane by `blocks` of its current piece.
    void advance(Lane& lane, std::size_t blocks);

    Md5LanesPath path_;
    Md5LanesKernel kernel_;
    std::size_t width_;
    alignas(64) Md5LaneStates state_;
    Lane lanes_[kMaxMd5Lanes];
};

namespace detail {
void md5LanesPortable(Md5LaneStates& state, const std::uint8_t* const data[kMaxMd5Lanes], std::size_t blocks);
void md5LanesSse2(Md5LaneStates& state, const std::uint8_t* const data[kMaxMd5Lanes], std::size_t blocks);
void md5LanesAvx2(Md5LaneStates& state, const std::uint8_t* const data[kMaxMd5Lanes], std::size_t blocks);
void md5LanesAvx512(Md5LaneStates& state, const std::uint8_t* const data[kMaxMd5Lanes], std::size_t blocks);
}  // namespace detail

}  // namespace digest
