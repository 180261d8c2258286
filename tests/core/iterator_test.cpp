/*
 * Checks the iterator pair that the matrix hands out, first at compile time and then at run time.
 * The static_asserts fix the category, difference type and reference types that the standard and
 * parallel algorithms demand. The tests walk matrices filled by iota_matrix, where each value
 * equals its flat position, and compare iterator arithmetic, ordering and writes against positions
 * in the buffer. Null iterators are expected to throw a bare runtime_error without printing
 * anything. A large matrix is also run through parallel algorithms, and each result is compared
 * with a std::vector computing the same thing serially.
 */
#include "qematrix.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <execution>
#include <iterator>
#include <numeric>
#include <ranges>
#include <stdexcept>
#include <type_traits>
#include <vector>

namespace {

using Mat = qel::Matrix<double>;
using It = qel::Iterator<double, double*, long long>;
using CIt = qel::ConstIterator<double, const double*, long long>;

// Stand-in for the iteration's six-value record.
struct Record6 {
    // Six doubles stored back to back, so one element spans 6 * sizeof(double) bytes;
    // OneStepIsOneWholeRecord measures exactly that stride.
    double v[6];
};

// The parallel algorithms take only full random-access iterators.
static_assert(std::random_access_iterator<It>);
static_assert(std::random_access_iterator<CIt>);
// A ConstIterator built over a mutable pointer type must still model random access.
static_assert(std::random_access_iterator<qel::ConstIterator<double, double*, long long>>);
// The element type need not be a scalar, so a struct element must iterate in the same way.
static_assert(std::random_access_iterator<qel::Iterator<Record6, Record6*, long long>>);
static_assert(std::is_same_v<std::iterator_traits<It>::iterator_category, std::random_access_iterator_tag>);
// The difference type is the third template argument, long long, so end() - begin() below compares
// against plain integers.
static_assert(std::is_same_v<std::iter_difference_t<It>, long long>);
static_assert(std::ranges::random_access_range<Mat>);
static_assert(std::ranges::random_access_range<const Mat>);
// Write access only through qel::Iterator.
static_assert(std::is_same_v<std::iter_reference_t<It>, double&>);
static_assert(std::is_same_v<std::iter_reference_t<CIt>, const double&>);
// Even over a mutable pointer, a ConstIterator yields read-only references.
static_assert(std::is_same_v<std::iter_reference_t<qel::ConstIterator<double, double*, long long>>, const double&>);
static_assert(std::is_same_v<decltype(std::declval<It&>() += 1), It&>);
static_assert(std::is_same_v<decltype(std::declval<It>() + 1), It>);

// Fills the matrix so that the element at flat position i holds i, which makes a dereferenced
// value equal to its distance from begin(); in a 3 x 4 matrix, (1, 2) holds 6.
Mat iota_matrix(std::size_t rows, std::size_t columns) {
    Mat m(rows, columns);
    std::iota(m.begin(), m.end(), 0.0);
    return m;
}

TEST(Iterator, EndIsBeginAdvancedBySize) {
    Mat m(2, 3);
    // A 2 x 3 matrix has 6 elements, so end() lies exactly 6 steps past begin() for both iterator
    // kinds.
    EXPECT_TRUE(m.begin() + 6 == m.end());
    EXPECT_EQ(m.end() - m.begin(), 6);
    EXPECT_TRUE(m.cbegin() + 6 == m.cend());
    EXPECT_EQ(m.cend() - m.cbegin(), 6);
    EXPECT_EQ(std::distance(m.begin(), m.end()), 6);
    // begin() on a const matrix must land on the same position as cbegin().
    EXPECT_TRUE(std::as_const(m).begin() == m.cbegin());
    EXPECT_TRUE(std::as_const(m).end() == m.cend());
}

TEST(Iterator, NullPointerIsRefusedDirectly) {
    const It none;  // default construction holds null and does not throw
    const CIt cnone;
    (void)none;
    (void)cnone;
    // Standard error is captured to show that the null check throws directly and prints nothing,
    // unlike the reporter errors in matrix_test.
    testing::internal::CaptureStderr();
    for (int kind = 0; kind < 3; ++kind) {
        try {
            if (kind == 0) It it(nullptr);
            if (kind == 1) CIt it(nullptr);
            // A default-built matrix has no buffer, so begin() builds its iterator from null and
            // must throw too.
            if (kind == 2) Mat().begin();
            // This line is reached only when nothing threw; kind names the case that failed to
            // throw.
            ADD_FAILURE() << kind;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), " has not been initialized.");
        }
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

struct StepCase {
    long long from, step, to;
};

TEST(Iterator, ArithmeticCountsElements) {
    Mat m = iota_matrix(3, 4);
    // Each case holds from + step = to; for example {7, -2, 5} moves back from 7 to 5, and {3, 9,
    // 12} lands on end().
    const StepCase cases[] = {{0, 0, 0}, {0, 5, 5}, {7, -2, 5}, {11, -11, 0}, {3, 9, 12}};
    for (const auto& c : cases) {
        It it = m.begin() + c.from;
        const It from = it;
        const It moved = it + c.step;
        EXPECT_TRUE(it == from) << "+ leaves the iterator where it was";
        EXPECT_TRUE(c.step + it == moved);
        EXPECT_TRUE(moved - c.step == from);
        EXPECT_EQ(moved - from, c.step);
        it += c.step;
        EXPECT_TRUE(it == moved);
        EXPECT_EQ(it - m.begin(), c.to);
        it -= c.step;
        EXPECT_TRUE(it == from);
        // Position 12 is end() and cannot be dereferenced, so the value checks skip it.
        if (c.to < 12) {
            EXPECT_EQ(*moved, static_cast<double>(c.to));
            EXPECT_EQ(m.begin()[c.to], static_cast<double>(c.to));
        }
    }
    It it = m.begin() + 4;
    EXPECT_EQ(*it++, 4.0);
    EXPECT_EQ(*it, 5.0);
    EXPECT_EQ(*++it, 6.0);
    EXPECT_EQ(*it--, 6.0);
    EXPECT_EQ(*--it, 4.0);
    CIt c = m.cbegin();
    c += 9;
    EXPECT_EQ(*c, 9.0);
    // Subscript and + with a negative offset count back from the current position: 9 - 9 reads 0
    // and 9 - 2 reads 7.
    EXPECT_EQ(c[-9], 0.0);
    EXPECT_EQ(*(c + -2), 7.0);
}

TEST(Iterator, OrderFollowsTheBuffer) {
    // The matrix is never filled because only the iterator positions are compared.
    const Mat m(2, 2);
    struct {
        CIt a, b;
        bool less, greater;
    } const cases[] = {
        {m.cbegin(), m.cend(), true, false},
        {m.cend(), m.cbegin(), false, true},
        {m.cbegin(), m.cbegin(), false, false},
    };
    // From the two flags each case sets, the other four comparison operators must follow.
    for (const auto& c : cases) {
        EXPECT_EQ(c.a < c.b, c.less);
        EXPECT_EQ(c.a > c.b, c.greater);
        EXPECT_EQ(c.a <= c.b, !c.greater);
        EXPECT_EQ(c.a >= c.b, !c.less);
        EXPECT_EQ(c.a != c.b, c.less || c.greater);
    }
}

TEST(Iterator, WritesThroughIteratorReachTheMatrix) {
    Mat m(2, 2);
    m.zeros();
    It it = m.begin();
    *it = 1.5;
    *(it + 3) = 2.5;
    // In a 2 x 2 row-major buffer, offset 1 is (0, 1) and offset 3 is (1, 1).
    it[1] = 3.5;
    EXPECT_EQ(m(0, 0), 1.5);
    EXPECT_EQ(m(0, 1), 3.5);
    EXPECT_EQ(m(1, 1), 2.5);
    // Dereferencing a cbegin() iterator gives a reference that cannot be assigned.
    static_assert(!std::is_assignable_v<decltype(*m.cbegin()), double>);
}

TEST(Iterator, OneStepIsOneWholeRecord) {
    qel::Matrix<Record6> records(qel::Shape(2, 2));
    records.fill(Record6{{0, 1, 2, 3, 4, 5}});
    auto it = records.begin();
    const Record6* first = &*it;
    // One increment must advance by one whole element rather than one double, so the byte distance
    // equals the size of six doubles.
    ++it;
    EXPECT_EQ(reinterpret_cast<const char*>(&*it) - reinterpret_cast<const char*>(first),
              static_cast<long>(6 * sizeof(double)));
    EXPECT_EQ(&*it, &records(0, 1));
    EXPECT_EQ(it->v[5], 5.0);
    // Starting from offset 1, adding 2 gives offset 3, which is (1, 1) in a 2 x 2 matrix.
    it += 2;
    EXPECT_EQ(&*it, &records(1, 1));
}

TEST(Iterator, StandardAlgorithmsSerialAndParallelAgree) {
    // Large enough for the parallel algorithms to split the range.
    const std::size_t rows = 500, columns = 801;
    Mat m(rows, columns);
    std::vector<double> reference(rows * columns);
    // Values lie in -5000..5006, so i = 1 gives 2919; since they repeat every 10007 positions,
    // minmax_element meets ties, and the position checks also cover tie-breaking.
    for (std::size_t i = 0; i < reference.size(); ++i) reference[i] = double((i * 7919) % 10007) - 5000.0;
    std::copy(std::execution::par, reference.begin(), reference.end(), m.begin());
    EXPECT_TRUE(std::equal(std::execution::par, m.cbegin(), m.cend(), reference.begin()));

    const auto [lo, hi] = std::minmax_element(std::execution::par, m.cbegin(), m.cend());
    const auto [rlo, rhi] = std::minmax_element(reference.begin(), reference.end());
    EXPECT_EQ(lo - m.cbegin(), rlo - reference.begin());
    EXPECT_EQ(hi - m.cbegin(), rhi - reference.begin());
    // get_pos must split a flat offset into (offset / columns, offset % columns); for example,
    // offset 1602 with 801 columns gives (2, 0).
    EXPECT_EQ(m.get_pos(m.begin() + (rhi - reference.begin())),
              std::make_pair(int((rhi - reference.begin()) / long(columns)),
                             int((rhi - reference.begin()) % long(columns))));

    // Every value is an integer and the sum stays far below 2^53, so any summation order gives
    // exactly the same double and exact equality holds.
    EXPECT_EQ(std::reduce(std::execution::par, m.cbegin(), m.cend(), 0.0),
              std::accumulate(reference.begin(), reference.end(), 0.0));

    // The copy supplies a destination of the right size, and transform then overwrites every
    // element of it.
    Mat squared(m);
    std::transform(std::execution::par, m.cbegin(), m.cend(), squared.begin(), [](double v) { return v * v; });
    std::transform(reference.begin(), reference.end(), reference.begin(), [](double v) { return v * v; });
    EXPECT_TRUE(std::equal(squared.cbegin(), squared.cend(), reference.begin()));

    std::sort(std::execution::par, squared.begin(), squared.end());
    std::sort(reference.begin(), reference.end());
    EXPECT_TRUE(std::equal(squared.cbegin(), squared.cend(), reference.begin()));
    EXPECT_TRUE(std::is_sorted(std::execution::par, squared.cbegin(), squared.cend()));

    // The matrix itself serves as a range; once reversed, its first element is the largest square,
    // which is the last element of the sorted reference.
    std::ranges::reverse(squared);
    EXPECT_EQ(squared.front(), reference.back());
}

}  // namespace
