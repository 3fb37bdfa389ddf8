#pragma once

// Reply times kept as HdrHistogram keeps them: buckets that double, each cut into 2048 sub-buckets,
// so that every value is held to three significant digits from a microsecond to a minute, in a
// fixed 80 KB whatever the count. Debian packages HdrHistogram for Java and Go only; these few
// lines follow its layout and its percentile rule, so that the figures read the same.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace hq::bench {

class LatencyHistogram
{
public:
    // Values are microseconds; longer than a minute counts as a minute.
    static constexpr int64_t Highest = int64_t{60} * 1000 * 1000;

    LatencyHistogram()
        : m_counts(size_t(bucketCount() + 1) * SubBucketHalfCount, 0)
    {}

    void record(int64_t micros)
    {
        const int64_t v = std::clamp<int64_t>(micros, 0, Highest);
        ++m_counts[size_t(indexOf(v))];
        ++m_total;
        m_max = std::max(m_max, v);
    }

    void add(const LatencyHistogram& other)
    {
        for (size_t i = 0; i < m_counts.size(); ++i) {
            m_counts[i] += other.m_counts[i];
        }
        m_total += other.m_total;
        m_max = std::max(m_max, other.m_max);
    }

    int64_t count() const { return m_total; }
    int64_t max() const { return m_max; }

    // The highest value that the bucket holding the percentile stands for (HdrHistogram's rule).
    int64_t valueAt(double percentile) const
    {
        if (m_total == 0) {
            return 0;
        }
        const double p = std::clamp(percentile, 0.0, 100.0);
        const auto wanted = std::max<int64_t>(1, int64_t(std::ceil(p / 100.0 * double(m_total))));
        int64_t seen = 0;
        for (size_t i = 0; i < m_counts.size(); ++i) {
            seen += m_counts[i];
            if (seen >= wanted) {
                return std::min(highestEquivalent(int64_t(i)), m_max);
            }
        }
        return m_max;
    }

    // The percentile distribution as HdrHistogram prints it (.hgrm: value, percentile, count,
    // 1/(1-percentile)), values in milliseconds, five steps for each halving of what is left.
    void writeDistribution(std::FILE* out) const
    {
        std::fprintf(out, "%12s %14s %10s %14s\n\n", "Value", "Percentile", "TotalCount", "1/(1-Percentile)");
        for (int step = 0;; ++step) {
            const double fraction = 1.0 - std::pow(0.5, double(step) / 5.0);
            const int64_t value = valueAt(fraction * 100.0);
            const auto below = int64_t(std::ceil(fraction * double(m_total)));
            if (fraction >= 1.0 || double(m_total) * (1.0 - fraction) < 1.0) {
                break;
            }
            std::fprintf(out, "%12.3f %14.12f %10lld %14.2f\n", double(value) / 1000.0, fraction,
                         static_cast<long long>(below), 1.0 / (1.0 - fraction));
        }
        std::fprintf(out, "%12.3f %14.12f %10lld %14s\n", double(m_max) / 1000.0, 1.0, static_cast<long long>(m_total),
                     "inf");
        std::fprintf(out, "#[Max = %12.3f, Total count = %12lld]\n", double(m_max) / 1000.0,
                     static_cast<long long>(m_total));
    }

private:
    // Three significant digits: 2 x 10^3 values at unit resolution, rounded up to a power of two.
    static constexpr int SubBucketHalfCountMagnitude = 10;
    static constexpr int64_t SubBucketCount = int64_t{1} << (SubBucketHalfCountMagnitude + 1);
    static constexpr int64_t SubBucketHalfCount = SubBucketCount / 2;
    static constexpr int64_t SubBucketMask = SubBucketCount - 1;

    static int bucketCount()
    {
        int buckets = 1;
        for (int64_t smallestUntrackable = SubBucketCount; smallestUntrackable <= Highest; smallestUntrackable <<= 1) {
            ++buckets;
        }
        return buckets;
    }

    static int bucketOf(int64_t v)
    {
        return 63 - std::countl_zero(uint64_t(v | SubBucketMask)) - SubBucketHalfCountMagnitude;
    }

    static int64_t indexOf(int64_t v)
    {
        const int bucket = bucketOf(v);
        const int64_t sub = v >> bucket;
        return (int64_t(bucket + 1) << SubBucketHalfCountMagnitude) + (sub - SubBucketHalfCount);
    }

    static int64_t highestEquivalent(int64_t index)
    {
        int bucket = int(index >> SubBucketHalfCountMagnitude) - 1;
        int64_t sub = (index & (SubBucketHalfCount - 1)) + SubBucketHalfCount;
        if (bucket < 0) {
            sub -= SubBucketHalfCount;
            bucket = 0;
        }
        const int64_t lowest = sub << bucket;
        const int rangeBucket = sub >= SubBucketCount ? bucket + 1 : bucket;
        return lowest + (int64_t{1} << rangeBucket) - 1;
    }

    std::vector<int64_t> m_counts;
    int64_t m_total = 0;
    int64_t m_max = 0;
};

} // namespace hq::bench
