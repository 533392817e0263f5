#include "engine/codecs/Resample.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#if defined(__x86_64__)
#include <immintrin.h>
#endif
#include <new>
#include <numbers>
#include <vector>

namespace pixtrimmo {

namespace {

constexpr int WeightBits = 14;
constexpr int One = 1 << WeightBits;
constexpr double Lobes = 3.0;

double Lanczos3(double x) {
    x = std::fabs(x);
    if (x < 1e-9)
        return 1.0;
    if (x >= Lobes)
        return 0.0;
    const double px = std::numbers::pi * x;
    return Lobes * std::sin(px) * std::sin(px / Lobes) / (px * px);
}

/// The filter of one direction: for each output index its first source
/// index, its number of taps and its weights (in 1/One, summing to One).
struct Taps {
    std::vector<int> first;
    std::vector<int> count;
    std::vector<std::int16_t> weights; // `stride` per output index
    int stride = 0;
};

/// The taps kept for each output index: every one the filter can reach, an
/// even number, so that they can be taken in pairs (the last weighing 0).
int TapStride(int in, int out) {
    const double stretch = std::max(static_cast<double>(in) / out, 1.0);
    return static_cast<int>(std::ceil(Lobes * stretch)) * 2 + 2;
}

Taps MakeTaps(int in, int out) {
    const double scale = static_cast<double>(in) / out;
    const double stretch = std::max(scale, 1.0);
    const double support = Lobes * stretch;
    Taps t;
    t.stride = TapStride(in, out);
    t.first.resize(static_cast<std::size_t>(out));
    t.count.resize(static_cast<std::size_t>(out));
    t.weights.assign(static_cast<std::size_t>(out) * t.stride, 0);
    std::vector<double> w(static_cast<std::size_t>(t.stride));
    for (int x = 0; x < out; ++x) {
        const double centre = (x + 0.5) * scale;
        const int lo = std::max(static_cast<int>(std::floor(centre - support + 0.5)), 0);
        const int hi = std::min(static_cast<int>(std::floor(centre + support + 0.5)), in);
        const int n = std::min(hi - lo, t.stride);
        double sum = 0;
        for (int k = 0; k < n; ++k) {
            w[static_cast<std::size_t>(k)] = Lanczos3((lo + k + 0.5 - centre) / stretch);
            sum += w[static_cast<std::size_t>(k)];
        }
        std::int16_t* fixed = &t.weights[static_cast<std::size_t>(x) * t.stride];
        int total = 0;
        int largest = 0;
        for (int k = 0; k < n; ++k) {
            fixed[k] =
                static_cast<std::int16_t>(std::lround(w[static_cast<std::size_t>(k)] / sum * One));
            total += fixed[k];
            if (fixed[k] > fixed[largest])
                largest = k;
        }
        fixed[largest] = static_cast<std::int16_t>(fixed[largest] + One - total); // sums to One
        t.first[static_cast<std::size_t>(x)] = lo;
        t.count[static_cast<std::size_t>(x)] = n;
    }
    return t;
}

/// The source rows an output row is made of, and their weights.
struct ColumnTaps {
    const std::uint8_t* const* rows; // `count` rows, each `bytes` long
    const std::int16_t* weights;     // `count` weights, then a 0
    int count;
};

/// Down the columns: one output row from the rows its taps name, in chunks,
/// so that the sums stay in the first-level cache.
__attribute__((target_clones("avx2", "default"))) void
PlainColumns(const ColumnTaps& taps, std::size_t bytes, std::uint8_t* target) {
    constexpr std::size_t Chunk = 1024;
    alignas(64) int sum[Chunk];
    for (std::size_t start = 0; start < bytes; start += Chunk) {
        const std::size_t n = std::min(Chunk, bytes - start);
        for (std::size_t i = 0; i < n; ++i)
            sum[i] = One / 2;
        for (int k = 0; k < taps.count; ++k) {
            const std::uint8_t* row = taps.rows[k] + start;
            const int weight = taps.weights[k];
            for (std::size_t i = 0; i < n; ++i)
                sum[i] += weight * row[i];
        }
        for (std::size_t i = 0; i < n; ++i)
            target[start + i] = static_cast<std::uint8_t>(std::clamp(sum[i] >> WeightBits, 0, 255));
    }
}

#if defined(__x86_64__)
/// PlainColumns 32 bytes at a time, two source rows per multiply-add: the
/// bytes of both rows side by side as 16-bit pairs against the pair of
/// weights. The same sums, so the same bytes.
__attribute__((target("avx2"))) void PairedColumns(const ColumnTaps& taps, std::size_t bytes,
                                                   std::uint8_t* target) {
    const std::int16_t* w = taps.weights;
    const int count = taps.count;
    const __m256i zero = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; i + 32 <= bytes; i += 32) {
        __m256i sums[4];
        for (__m256i& sum : sums)
            sum = _mm256_set1_epi32(One / 2);
        for (int k = 0; k < count; k += 2) {
            const std::uint8_t* a = taps.rows[k] + i;
            // The weight after the last tap is 0: its row is the last one again.
            const std::uint8_t* b = k + 1 < count ? taps.rows[k + 1] + i : a;
            const __m256i rowA = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a));
            const __m256i rowB = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b));
            std::int32_t pair;
            std::memcpy(&pair, w + k, sizeof pair);
            const __m256i weights = _mm256_set1_epi32(pair);
            const __m256i aLow = _mm256_unpacklo_epi8(rowA, zero);
            const __m256i aHigh = _mm256_unpackhi_epi8(rowA, zero);
            const __m256i bLow = _mm256_unpacklo_epi8(rowB, zero);
            const __m256i bHigh = _mm256_unpackhi_epi8(rowB, zero);
            sums[0] = _mm256_add_epi32(
                sums[0], _mm256_madd_epi16(_mm256_unpacklo_epi16(aLow, bLow), weights));
            sums[1] = _mm256_add_epi32(
                sums[1], _mm256_madd_epi16(_mm256_unpackhi_epi16(aLow, bLow), weights));
            sums[2] = _mm256_add_epi32(
                sums[2], _mm256_madd_epi16(_mm256_unpacklo_epi16(aHigh, bHigh), weights));
            sums[3] = _mm256_add_epi32(
                sums[3], _mm256_madd_epi16(_mm256_unpackhi_epi16(aHigh, bHigh), weights));
        }
        const __m256i low = _mm256_packs_epi32(_mm256_srai_epi32(sums[0], WeightBits),
                                               _mm256_srai_epi32(sums[1], WeightBits));
        const __m256i high = _mm256_packs_epi32(_mm256_srai_epi32(sums[2], WeightBits),
                                                _mm256_srai_epi32(sums[3], WeightBits));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(target + i), _mm256_packus_epi16(low, high));
    }
    for (; i < bytes; ++i) {
        int sum = One / 2;
        for (int k = 0; k < count; ++k)
            sum += w[k] * taps.rows[k][i];
        target[i] = static_cast<std::uint8_t>(std::clamp(sum >> WeightBits, 0, 255));
    }
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

void VerticalRow(const ColumnTaps& taps, std::size_t bytes, std::uint8_t* target) {
#if defined(__x86_64__)
    if (HasAvx2())
        return PairedColumns(taps, bytes, target);
#endif
    PlainColumns(taps, bytes, target);
}

/// Along one row: each output pixel from the source pixels its taps name,
/// every channel alone.
template <int Channels>
__attribute__((target_clones("avx2", "default"))) void
HorizontalRow(const std::uint8_t* in, std::uint8_t* out, int width, const Taps& taps) {
    for (int x = 0; x < width; ++x, out += Channels) {
        const std::int16_t* w = &taps.weights[static_cast<std::size_t>(x) * taps.stride];
        const std::uint8_t* p =
            in + static_cast<std::size_t>(taps.first[static_cast<std::size_t>(x)]) * Channels;
        const int count = taps.count[static_cast<std::size_t>(x)];
        int sum[Channels];
        for (int c = 0; c < Channels; ++c)
            sum[c] = One / 2;
        for (int k = 0; k < count; ++k, p += Channels)
            for (int c = 0; c < Channels; ++c)
                sum[c] += w[k] * p[c];
        for (int c = 0; c < Channels; ++c)
            out[c] = static_cast<std::uint8_t>(std::clamp(sum[c] >> WeightBits, 0, 255));
    }
}

#if defined(__x86_64__)
/// The shuffle that turns two pixels of three or four bytes into 16-bit
/// samples, channel by channel side by side.
template <int Channels> __attribute__((target("ssse3"))) __m128i PairOrder() {
    constexpr char Z = -1; // a zero byte
    return Channels == 3 ? _mm_setr_epi8(0, Z, 3, Z, 1, Z, 4, Z, 2, Z, 5, Z, Z, Z, Z, Z)
                         : _mm_setr_epi8(0, Z, 4, Z, 1, Z, 5, Z, 2, Z, 6, Z, 3, Z, 7, Z);
}

/// HorizontalRow for three or four channels, two taps at a time: each pair
/// of pixels becomes 16-bit samples, channel by channel side by side, and
/// one multiply-add per pair sums every channel at once. Reads up to eight
/// bytes past the last pixel it uses: the row must be padded.
template <int Channels>
__attribute__((target("ssse3"))) void PairedRow(const std::uint8_t* in, std::uint8_t* out,
                                                int width, const Taps& taps, int from = 0) {
    static_assert(Channels == 3 || Channels == 4);
    const __m128i order = PairOrder<Channels>();
    out += static_cast<std::size_t>(from) * Channels;
    for (int x = from; x < width; ++x, out += Channels) {
        const std::int16_t* w = &taps.weights[static_cast<std::size_t>(x) * taps.stride];
        const std::uint8_t* p =
            in + static_cast<std::size_t>(taps.first[static_cast<std::size_t>(x)]) * Channels;
        const int count = taps.count[static_cast<std::size_t>(x)];
        __m128i sum = _mm_set1_epi32(One / 2);
        for (int k = 0; k < count; k += 2, p += 2 * Channels) {
            const __m128i pixels =
                _mm_shuffle_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)), order);
            std::int32_t pair;
            std::memcpy(&pair, w + k, sizeof pair);
            sum = _mm_add_epi32(sum, _mm_madd_epi16(pixels, _mm_set1_epi32(pair)));
        }
        const __m128i bytes =
            _mm_packus_epi16(_mm_packs_epi32(_mm_srai_epi32(sum, WeightBits), _mm_setzero_si128()),
                             _mm_setzero_si128());
        const std::int32_t packed = _mm_cvtsi128_si32(bytes);
        std::memcpy(out, &packed, Channels);
    }
}

/// PairedRow for two output pixels at once, one in each half of the register.
template <int Channels>
__attribute__((target("avx2"))) void PairedRowWide(const std::uint8_t* in, std::uint8_t* out,
                                                   int width, const Taps& taps) {
    static_assert(Channels == 3 || Channels == 4);
    const __m128i order = PairOrder<Channels>();
    const __m256i order2 = _mm256_broadcastsi128_si256(order);
    int x = 0;
    for (; x + 1 < width; x += 2, out += 2 * Channels) {
        const std::size_t at = static_cast<std::size_t>(x);
        const std::int16_t* w0 = &taps.weights[at * taps.stride];
        const std::int16_t* w1 = w0 + taps.stride;
        const std::uint8_t* p0 = in + static_cast<std::size_t>(taps.first[at]) * Channels;
        const std::uint8_t* p1 = in + static_cast<std::size_t>(taps.first[at + 1]) * Channels;
        // The shorter filter runs on with weights 0 (the stride holds them).
        const int count = std::max(taps.count[at], taps.count[at + 1]);
        __m256i sum = _mm256_set1_epi32(One / 2);
        for (int k = 0; k < count; k += 2) {
            const __m128i a = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p0 + k * Channels));
            const __m128i b = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p1 + k * Channels));
            const __m256i pixels = _mm256_shuffle_epi8(
                _mm256_inserti128_si256(_mm256_castsi128_si256(a), b, 1), order2);
            std::int32_t pair0;
            std::int32_t pair1;
            std::memcpy(&pair0, w0 + k, sizeof pair0);
            std::memcpy(&pair1, w1 + k, sizeof pair1);
            const __m256i weights =
                _mm256_setr_epi32(pair0, pair0, pair0, pair0, pair1, pair1, pair1, pair1);
            sum = _mm256_add_epi32(sum, _mm256_madd_epi16(pixels, weights));
        }
        const __m256i bytes = _mm256_packus_epi16(
            _mm256_packs_epi32(_mm256_srai_epi32(sum, WeightBits), _mm256_setzero_si256()),
            _mm256_setzero_si256());
        const std::int32_t first = _mm256_extract_epi32(bytes, 0);
        const std::int32_t second = _mm256_extract_epi32(bytes, 4);
        std::memcpy(out, &first, Channels);
        std::memcpy(out + Channels, &second, Channels);
    }
    if (x < width) // the last pixel of an odd row
        PairedRow<Channels>(in, out - static_cast<std::size_t>(x) * Channels, width, taps, x);
}

bool HasPairedRows() {
    static const bool has = __builtin_cpu_supports("ssse3");
    return has;
}
#endif

/// Along one row of `taps.first.size()` output pixels; `in` is padded.
void Horizontal(const std::uint8_t* in, std::uint8_t* out, int width, int channels,
                const Taps& taps) {
#if defined(__x86_64__)
    if (channels >= 3 && HasAvx2())
        return channels == 3 ? PairedRowWide<3>(in, out, width, taps)
                             : PairedRowWide<4>(in, out, width, taps);
    if (channels >= 3 && HasPairedRows())
        return channels == 3 ? PairedRow<3>(in, out, width, taps)
                             : PairedRow<4>(in, out, width, taps);
#endif
    switch (channels) {
    case 1:
        return HorizontalRow<1>(in, out, width, taps);
    case 2:
        return HorizontalRow<2>(in, out, width, taps);
    case 3:
        return HorizontalRow<3>(in, out, width, taps);
    default:
        return HorizontalRow<4>(in, out, width, taps);
    }
}

/// What both ways of scaling share: the taps of each direction, the row
/// between the passes, and the making of one output row.
class Lanczos3Rows {
public:
    /// False when the sizes or channels do not fit together.
    static bool fits(const PixelPlane& source, const PixelPlane& target) {
        return source.channels == target.channels && source.channels >= 1 && source.channels <= 4 &&
               source.width >= 1 && source.height >= 1 && target.width >= 1 && target.height >= 1 &&
               target.data;
    }

    /// Throws std::bad_alloc when memory runs out.
    Lanczos3Rows(const PixelPlane& source, const PixelPlane& target)
        : target_(target), bytes_(static_cast<std::size_t>(source.width) * source.channels),
          down_(target.height != source.height), along_(target.width != source.width) {
        if (down_)
            rows_ = MakeTaps(source.height, target.height);
        if (along_)
            columns_ = MakeTaps(source.width, target.width);
        // The row between the passes, padded for the paired taps: they read
        // up to a whole filter and eight bytes past a pixel's first tap.
        if (along_)
            line_.resize(bytes_ + static_cast<std::size_t>(columns_.stride + 2) * source.channels +
                         8);
        pointers_.resize(static_cast<std::size_t>(std::max(rows_.stride, 1)));
    }

    /// Turns the vertical filter upside down: output row y from the top is
    /// then the row that the filter makes counting rows from the bottom, as
    /// for a picture stored bottom row first.
    void mirror(int sourceHeight) {
        if (!down_)
            return;
        Taps m = rows_;
        const auto out = static_cast<int>(rows_.first.size());
        for (int t = 0; t < out; ++t) {
            const auto from = static_cast<std::size_t>(out - 1 - t);
            const auto to = static_cast<std::size_t>(t);
            const int count = rows_.count[from];
            m.first[to] = sourceHeight - rows_.first[from] - count;
            m.count[to] = count;
            const std::int16_t* w = &rows_.weights[from * rows_.stride];
            std::int16_t* v = &m.weights[to * m.stride];
            std::fill(v, v + m.stride, std::int16_t{0});
            std::reverse_copy(w, w + count, v);
        }
        rows_ = std::move(m);
    }

    /// The first and last source row that output row `y` is made of.
    int firstRow(int y) const { return down_ ? rows_.first[static_cast<std::size_t>(y)] : y; }
    int lastRow(int y) const {
        return down_ ? firstRow(y) + rows_.count[static_cast<std::size_t>(y)] - 1 : y;
    }

    /// Output row `y` into `out`; `sourceRow` gives each source row it needs.
    template <typename SourceRow> void make(int y, std::uint8_t* out, const SourceRow& sourceRow) {
        std::uint8_t* middle = along_ ? line_.data() : out;
        if (down_) {
            const int count = rows_.count[static_cast<std::size_t>(y)];
            for (int k = 0; k < count; ++k)
                pointers_[static_cast<std::size_t>(k)] = sourceRow(firstRow(y) + k);
            VerticalRow({pointers_.data(),
                         &rows_.weights[static_cast<std::size_t>(y) * rows_.stride], count},
                        bytes_, middle);
        } else {
            std::memcpy(middle, sourceRow(y), bytes_);
        }
        if (along_)
            Horizontal(middle, out, target_.width, target_.channels, columns_);
    }

    std::size_t rowBytes() const { return bytes_; }

private:
    PixelPlane target_;
    std::size_t bytes_;
    bool down_;
    bool along_;
    Taps rows_;
    Taps columns_;
    std::vector<std::uint8_t> line_;
    std::vector<const std::uint8_t*> pointers_;
};

} // namespace

bool ResampleLanczos3(const PixelPlane& source, const PixelPlane& target, bool countFromBottom) {
    if (!Lanczos3Rows::fits(source, target) || !source.data)
        return false;
    try {
        // Row by row, the columns first: the rows pass then runs on the
        // fewer rows, and only one row is held between the passes.
        Lanczos3Rows rows(source, target);
        if (countFromBottom)
            rows.mirror(source.height);
        const auto sourceRow = [&source](int y) {
            return source.data + static_cast<std::size_t>(y) * source.stride;
        };
        for (int y = 0; y < target.height; ++y)
            rows.make(y, target.data + static_cast<std::size_t>(y) * target.stride, sourceRow);
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

struct RowsReducedLanczos3::State {
    State(const PixelPlane& source, const PixelPlane& target) : rows(source, target) {}
    Lanczos3Rows rows;
    std::vector<std::uint8_t> held; // the last `heldRows` source rows, round
    int heldRows = 0;
};

RowsReducedLanczos3::RowsReducedLanczos3() = default;
RowsReducedLanczos3::~RowsReducedLanczos3() = default;

bool RowsReducedLanczos3::start(int width, int height, int channels, const PixelPlane& target,
                                bool countFromBottom) {
    state_.reset();
    target_ = target;
    sourceHeight_ = height;
    made_ = 0;
    const PixelPlane source{nullptr, width, height, channels, 0};
    if (!Lanczos3Rows::fits(source, target))
        return false;
    try {
        state_ = std::make_unique<State>(source, target);
        if (countFromBottom)
            state_->rows.mirror(height);
        state_->heldRows = heldRows(height, target.height);
        state_->held.assign(state_->rows.rowBytes() * static_cast<std::size_t>(state_->heldRows),
                            0);
    } catch (const std::bad_alloc&) {
        state_.reset();
        return false;
    }
    return true;
}

int RowsReducedLanczos3::heldRows(int sourceHeight, int targetHeight) {
    // A row is overwritten only after every output row that needs it.
    const int filterRows = targetHeight != sourceHeight ? TapStride(sourceHeight, targetHeight) : 1;
    return std::min(filterRows + 1, sourceHeight);
}

std::uint8_t* RowsReducedLanczos3::row(int y) {
    makeUpTo(y - 1);
    return heldRow(y);
}

void RowsReducedLanczos3::finish() {
    makeUpTo(sourceHeight_ - 1);
}

std::uint8_t* RowsReducedLanczos3::heldRow(int y) const {
    return state_->held.data() +
           static_cast<std::size_t>(y % state_->heldRows) * state_->rows.rowBytes();
}

void RowsReducedLanczos3::makeUpTo(int lastSourceRow) {
    if (!state_)
        return;
    const auto sourceRow = [this](int y) { return heldRow(y); };
    for (; made_ < target_.height && state_->rows.lastRow(made_) <= lastSourceRow; ++made_)
        state_->rows.make(made_, target_.data + static_cast<std::size_t>(made_) * target_.stride,
                          sourceRow);
}

namespace {

/// One halved row: the two source rows summed down the columns first (a
/// loop the vectoriser takes whole), then pairs of pixels along the row.
template <int Channels>
__attribute__((target_clones("avx2", "default"))) void
HalveRow(const std::uint8_t* a, const std::uint8_t* b, std::uint8_t* out, int width,
         std::uint16_t* sums) {
    const std::size_t bytes = static_cast<std::size_t>(width) * 2 * Channels;
    for (std::size_t i = 0; i < bytes; ++i)
        sums[i] = static_cast<std::uint16_t>(a[i] + b[i]);
    for (int x = 0; x < width; ++x, sums += 2 * Channels, out += Channels)
        for (int i = 0; i < Channels; ++i)
            out[i] = static_cast<std::uint8_t>((sums[i] + sums[i + Channels] + 2) >> 2);
}

} // namespace

bool HalvePlane(const PixelPlane& source, const PixelPlane& target, bool countFromBottom) {
    if (source.channels != target.channels || source.channels < 1 || source.channels > 4 ||
        target.width != source.width / 2 || target.height != source.height / 2 ||
        target.width < 1 || target.height < 1)
        return false;
    std::vector<std::uint16_t> sums;
    try {
        sums.resize(static_cast<std::size_t>(target.width) * 2 * source.channels);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Counted from the bottom, the row left over of an odd height is the top one.
    const int skipped = countFromBottom ? source.height % 2 : 0;
    for (int y = 0; y < target.height; ++y) {
        const std::uint8_t* a =
            source.data + static_cast<std::size_t>(2 * y + skipped) * source.stride;
        const std::uint8_t* b = a + source.stride;
        std::uint8_t* out = target.data + static_cast<std::size_t>(y) * target.stride;
        switch (source.channels) {
        case 1:
            HalveRow<1>(a, b, out, target.width, sums.data());
            break;
        case 2:
            HalveRow<2>(a, b, out, target.width, sums.data());
            break;
        case 3:
            HalveRow<3>(a, b, out, target.width, sums.data());
            break;
        default:
            HalveRow<4>(a, b, out, target.width, sums.data());
            break;
        }
    }
    return true;
}

} // namespace pixtrimmo
