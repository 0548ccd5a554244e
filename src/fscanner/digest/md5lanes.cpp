// Multi-lane MD5: path selection, the portable kernel and the lane scheduler.
#include "digest/md5lanes.h"

#include <bit>
#include <cstring>
#include <iterator>

#include "digest/kernelchoice.h"

namespace digest {

namespace detail {

// The state is indexed by word and then lane, so each lane's column is gathered, advanced alone
// and scattered back. All four lanes are read, so each needs a valid pointer.
void md5LanesPortable(Md5LaneStates& state, const std::uint8_t* const data[kMaxMd5Lanes], std::size_t blocks) {
    for (std::size_t lane = 0; lane < 4; ++lane) {
        std::uint32_t words[4] = {state[0][lane], state[1][lane], state[2][lane], state[3][lane]};
        md5Blocks(words, data[lane], blocks);
        for (int w = 0; w < 4; ++w) state[w][lane] = words[w];
    }
}

}  // namespace detail

namespace {

using LanesKernelPath = detail::KernelPath<Md5LanesPath, Md5LanesKernel>;

// Order matters: KernelChoice uses the enumerator as the index and searches for the fastest from
// the end.
constexpr LanesKernelPath kPaths[] = {
    {Md5LanesPath::portable, "portable", &detail::md5LanesPortable, [](const CpuFeatures&) { return true; }},
    {Md5LanesPath::sse2, "sse2", &detail::md5LanesSse2, [](const CpuFeatures& cpu) { return cpu.sse2; }},
    {Md5LanesPath::avx2, "avx2", &detail::md5LanesAvx2, [](const CpuFeatures& cpu) { return cpu.avx2; }},
    {Md5LanesPath::avx512, "avx512", &detail::md5LanesAvx512, [](const CpuFeatures& cpu) { return cpu.avx512; }},
};
static_assert(detail::inEnumerationOrder(kPaths) && std::size(kPaths) == std::size(kMd5LanesPaths));

// Lanes per path, in the order of kPaths.
constexpr std::size_t kWidths[] = {4, 4, 8, 16};
static_assert(std::size(kWidths) == std::size(kPaths));

// How few busy lanes run faster one after another through the single-stream
// function than side by side in the path's kernel. Measured with
// bench/digest (Md5Lanes/busy against Md5/ours) on an AMD EPYC: a lane
// of the SSE2 or AVX2 kernel runs at a third of the single-stream rate (300
// and 295 against 911 MB/s), so the kernel pays from four busy lanes on; one
// of AVX-512 at 0.43 of it (396 MB/s), from three on. Whatever the number
// of busy lanes, a lane of AVX-512 runs faster than one of AVX2 or SSE2, so
// the widest kernel the processor has stays the one used.
constexpr std::size_t kSingleStreamAtMost[] = {4, 3, 3, 2};
static_assert(std::size(kSingleStreamAtMost) == std::size(kPaths));

// constinit rules out dynamic initialization, so constructors of other static objects may already
// use it.
constinit detail::KernelChoice<Md5LanesPath, Md5LanesKernel, std::size(kPaths)> gChoice{kPaths};

// What a lane without work reads while the others run: the kernels read
// every lane, so it needs blocks of its own, at most this many per run.
constexpr std::size_t kIdleBlocks = 64;
// The bytes are of no interest, but hashing them does alter the state column of a lane without
// work. start() sets that column anew.
alignas(64) constexpr std::uint8_t kIdleLane[kIdleBlocks * 64] = {};

constexpr std::uint32_t kInitial[4] = {0x67452301u, 0xefcdab89u, 0x98badcfeu, 0x10325476u};

inline void store32le(std::uint8_t* p, std::uint32_t value) {
    if constexpr (std::endian::native == std::endian::big) value = __builtin_bswap32(value);
    std::memcpy(p, &value, sizeof value);
}

}  // namespace

const char* md5LanesPathName(Md5LanesPath path) { return gChoice.name(path); }

// Gives 0 for a value that names no path.
std::size_t md5LanesWidth(Md5LanesPath path) {
    const auto index = static_cast<std::size_t>(path);
    return index < std::size(kWidths) ? kWidths[index] : 0;
}

Md5LanesKernel md5LanesKernel(Md5LanesPath path) { return gChoice.kernel(path); }

Md5LanesPath fastestMd5LanesPath() { return gChoice.fastest(); }

Md5LanesPath activeMd5LanesPath() { return gChoice.active(); }

bool setActiveMd5LanesPath(Md5LanesPath path) { return gChoice.force(path); }

// The path is fixed at construction; changing the active one later leaves this object alone.
Md5Lanes::Md5Lanes() : Md5Lanes(activeMd5LanesPath()) {}

Md5Lanes::Md5Lanes(Md5LanesPath path) : path_(path), kernel_(gChoice.kernel(path)), width_(md5LanesWidth(path)) {
    if (kernel_ == nullptr) {
        path_ = Md5LanesPath::portable;
        kernel_ = &detail::md5LanesPortable;
        width_ = md5LanesWidth(path_);
    }
    std::memset(state_, 0, sizeof state_);
}

// Drops whatever the lane still had queued and begins a new message.
void Md5Lanes::start(std::size_t lane) {
    Lane& l = lanes_[lane];
    l.phase = Phase::open;
    l.pieceCount = l.pieceNext = 0;
    l.carried = 0;
    l.length = 0;
    for (int w = 0; w < 4; ++w) state_[w][lane] = kInitial[w];
}

// Only the pointer is kept, so the bytes must stay in place until run() has consumed them.
void Md5Lanes::queue(Lane& lane, const std::uint8_t* data, std::size_t blocks) {
    if (blocks == 0) return;
    lane.pieces[lane.pieceCount++] = Piece{data, blocks};
}

// Queues whole blocks and carries the rest. With 10 bytes carried, feeding 200 takes 54 to
// complete one block, queues 2 blocks from the caller's memory and carries 18.
void Md5Lanes::feed(std::size_t lane, const void* data, std::size_t length) {
    Lane& l = lanes_[lane];
    // Once all pieces are consumed the array is filled from the start again.
    if (!hasWork(l)) l.pieceCount = l.pieceNext = 0;
    const auto* p = static_cast<const std::uint8_t*>(data);
    l.length += length;
    if (l.carried > 0) {
        const std::size_t take = length < 64u - l.carried ? length : 64u - l.carried;
        std::memcpy(l.carry + l.carried, p, take);
        l.carried = static_cast<std::uint8_t>(l.carried + take);
        p += take;
        length -= take;
        if (l.carried < 64) return;
        // The block moves out of carry because the tail of this same call is written there before
        // run() reads the block. The piece points into joined, so it must be consumed before
        // another block is joined.
        std::memcpy(l.joined, l.carry, 64);
        queue(l, l.joined, 1);
        l.carried = 0;
    }
    queue(l, p, length / 64);
    p += length & ~std::size_t{63};
    length &= 63;
    if (length > 0) std::memcpy(l.carry, p, length);
    l.carried = static_cast<std::uint8_t>(length);
}

// Padding has a buffer of its own, since pieces from the last feed may still be queued ahead of
// it.
void Md5Lanes::finish(std::size_t lane) {
    Lane& l = lanes_[lane];
    if (!hasWork(l)) l.pieceCount = l.pieceNext = 0;
    std::size_t used = l.carried;
    std::memcpy(l.padding, l.carry, used);
    l.padding[used++] = 0x80;
    // The bit count needs the last 8 bytes. With 55 bytes carried, used is 56 and one block is
    // enough; with 56 it is 57 and a second block is needed.
    const std::size_t blocks = used > 56 ? 2 : 1;
    std::memset(l.padding + used, 0, blocks * 64 - 8 - used);
    // Wraps modulo 2^64, which is how MD5 defines its length field.
    const std::uint64_t bits = l.length * 8;
    for (int i = 0; i < 8; ++i) l.padding[blocks * 64 - 8 + i] = static_cast<std::uint8_t>(bits >> (8 * i));
    queue(l, l.padding, blocks);
    l.phase = Phase::finishing;
}

// An idle lane counts as neither busy nor waiting, so it no longer holds up run().
void Md5Lanes::abandon(std::size_t lane) {
    Lane& l = lanes_[lane];
    l.phase = Phase::idle;
    l.pieceCount = l.pieceNext = 0;
}

// blocks must not exceed what the piece has left, or the unsigned count would wrap.
void Md5Lanes::advance(Lane& lane, std::size_t blocks) {
    Piece& piece = lane.pieces[lane.pieceNext];
    piece.data += 64 * blocks;
    piece.blocks -= blocks;
    if (piece.blocks == 0) ++lane.pieceNext;
}

// Returns a mask with bit i for lane i: open lanes that need bytes, or lanes whose queued work has
// just run out. Zero means that nothing is open or queued. Take the digest of a ready lane before
// calling again, because a wide kernel also advances the state of lanes without work.
std::uint32_t Md5Lanes::run() {
    for (;;) {
        std::uint32_t busy = 0;
        std::uint32_t waiting = 0;
        // All lanes advance by the same count, that of the shortest current piece. Pieces of 100,
        // 3 and 40 blocks give a run of 3.
        std::size_t blocks = kIdleBlocks;
        for (std::size_t i = 0; i < width_; ++i) {
            const Lane& l = lanes_[i];
            if (hasWork(l)) {
                busy |= 1u << i;
                const std::size_t left = l.pieces[l.pieceNext].blocks;
                if (left < blocks) blocks = left;
            } else if (l.phase == Phase::open) {
                waiting |= 1u << i;  // waits for bytes
            }
        }
        // Nothing runs while an open lane lacks bytes, as the kernel would mix idle blocks into
        // its unfinished message.
        if (waiting != 0 || busy == 0) return waiting;

        std::uint32_t handed = 0;
        // On AVX2 one busy lane goes this way and two go to the kernel. The portable path has four
        // lanes and a limit of 4, so it always comes here.
        if (static_cast<std::size_t>(std::popcount(busy)) <= kSingleStreamAtMost[static_cast<std::size_t>(path_)]) {
            // Few lanes busy: each of them through the single-stream function,
            // which runs one message faster than a lane of a wide kernel.
            for (std::uint32_t m = busy; m != 0; m &= m - 1) {
                const auto i = static_cast<std::size_t>(std::countr_zero(m));
                Lane& l = lanes_[i];
                const Piece& piece = l.pieces[l.pieceNext];
                std::uint32_t words[4] = {state_[0][i], state_[1][i], state_[2][i], state_[3][i]};
                detail::md5Blocks(words, piece.data, piece.blocks);
                for (int w = 0; w < 4; ++w) state_[w][i] = words[w];
                // The count is passed by value, so advance() can subtract it from the very field
                // it came from.
                advance(l, piece.blocks);
                if (!hasWork(l)) handed |= 1u << i;
            }
        } else {
            const std::uint8_t* data[kMaxMd5Lanes];
            // Every lane gets a readable pointer first; the busy ones then replace theirs.
            for (std::size_t i = 0; i < width_; ++i) data[i] = kIdleLane;
            for (std::uint32_t m = busy; m != 0; m &= m - 1) {
                const auto i = static_cast<std::size_t>(std::countr_zero(m));
                data[i] = lanes_[i].pieces[lanes_[i].pieceNext].data;
            }
            kernel_(state_, data, blocks);
            for (std::uint32_t m = busy; m != 0; m &= m - 1) {
                const auto i = static_cast<std::size_t>(std::countr_zero(m));
                advance(lanes_[i], blocks);
                if (!hasWork(lanes_[i])) handed |= 1u << i;
            }
        }
        // Each busy lane still has blocks queued, so another round is chosen.
        if (handed == 0) continue;
        for (std::uint32_t m = handed; m != 0; m &= m - 1) {
            Lane& l = lanes_[std::countr_zero(m)];
            // Its padding is consumed, so the state is now the digest. An open lane keeps its
            // phase and can be fed or finished.
            if (l.phase == Phase::finishing) l.phase = Phase::ready;
        }
        return handed;
    }
}

// Meant for a lane that run() has made ready. It frees the lane for the next start().
void Md5Lanes::digest(std::size_t lane, std::uint8_t out[kMd5DigestSize]) {
    for (int w = 0; w < 4; ++w) store32le(out + 4 * w, state_[w][lane]);
    lanes_[lane].phase = Phase::idle;
}

}  // namespace digest
