#pragma once
// Shape and Slice, the matrix iterators and the row-major matrix template.
//
// Notation: r, c are a row and a column index, i a flat (storage-order)
// index; negative indices count from the end (r = -1 is the last row).

#include "qeexport.h"

#include <algorithm>
#include <cmath>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <execution>
#include <initializer_list>
#include <iosfwd>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace qel {

// ---------------------------------------------------------------------------
// Shape: rows by columns of a matrix. size() wraps on overflow; the matrix
// constructors test the product themselves.
class QEL_EXPORT Shape {
public:
    std::size_t rows = 0;
    std::size_t columns = 0;

    Shape() = default;
    explicit Shape(std::size_t n) : rows(n), columns(n) {}
    Shape(std::size_t rows_, std::size_t columns_) : rows(rows_), columns(columns_) {}
    Shape(const Shape&) = default;
    Shape(Shape&&) = default;
    Shape& operator=(const Shape&) = default;
    Shape& operator=(Shape&&) = default;

    std::size_t size() const { return rows * columns; }
    // A 0 x 5 shape holds no element but is not null.
    bool is_null() const { return rows == 0 && columns == 0; }
    bool is_square() const { return rows == columns; }

    bool operator==(const Shape& other) const { return rows == other.rows && columns == other.columns; }
    bool operator!=(const Shape& other) const { return !(*this == other); }

    // "[rows, columns]" and a line break.
    std::string str() const;
    void print() const;
};

QEL_EXPORT std::ostream& operator<<(std::ostream& out, const Shape& shape);

// ---------------------------------------------------------------------------
// Slice: the index range start, start + step, ... below stop. Its checks
// throw std::invalid_argument directly, with the bare message.
class QEL_EXPORT Slice {
public:
    std::size_t start = 0;
    std::size_t stop = 1;
    std::size_t step = 1;

    Slice() = default;
    explicit Slice(std::size_t stop_) : stop(stop_) {}
    Slice(std::size_t start_, std::size_t stop_) : start(start_), stop(stop_) {}
    Slice(std::size_t start_, std::size_t stop_, std::size_t step_) : start(start_), stop(stop_), step(step_) {}
    Slice(const Slice&) = default;
    Slice(Slice&&) = default;
    Slice& operator=(const Slice&) = default;
    Slice& operator=(Slice&&) = default;

    bool operator==(const Slice& other) const {
        return start == other.start && stop == other.stop && step == other.step;
    }
    bool operator!=(const Slice& other) const { return !(*this == other); }

    // Tests the slice against an array of `size` elements; a reversed range
    // with step 0 is put in order (start and stop exchanged). On failure the
    // slice is unchanged.
    void make_positive_and_validate(std::size_t size);
    // Number of indices in the slice after validation. A step of 0 over a
    // non-empty range has no finite count and fails.
    std::size_t element_number(std::size_t size);

    // "[start:stop:step]" and a line break.
    std::string str() const;
    void print() const;
};

QEL_EXPORT std::ostream& operator<<(std::ostream& out, const Slice& slice);

// ---------------------------------------------------------------------------
// Iterators: a pointer into a matrix buffer, walking it in storage order.
// The full random-access set is provided so that the standard (parallel)
// algorithms accept them. Only construction checks anything: a null pointer
// is refused, so iterating a matrix without elements fails at once.
template <typename T, typename Ptr, typename Diff>
class ConstIterator {
public:
    using iterator_category = std::random_access_iterator_tag;
    using iterator_concept = std::random_access_iterator_tag;
    using value_type = std::remove_cv_t<T>;
    using difference_type = Diff;
    using pointer = const T*;
    using reference = const T&;

    ConstIterator() = default;
    explicit ConstIterator(Ptr p) : ptr(p) {
        // Thrown directly, not through the reporter: nothing is written.
        if (p == nullptr) throw std::runtime_error(" has not been initialized.");
    }
    ConstIterator(const ConstIterator&) = default;
    ConstIterator(ConstIterator&&) = default;
    ConstIterator& operator=(const ConstIterator&) = default;
    ConstIterator& operator=(ConstIterator&&) = default;

    reference operator*() const { return *ptr; }
    pointer operator->() const { return ptr; }
    reference operator[](Diff n) const { return ptr[n]; }

    ConstIterator& operator++() {
        ++ptr;
        return *this;
    }
    ConstIterator operator++(int) {
        ConstIterator old = *this;
        ++ptr;
        return old;
    }
    ConstIterator& operator--() {
        --ptr;
        return *this;
    }
    ConstIterator operator--(int) {
        ConstIterator old = *this;
        --ptr;
        return old;
    }
    ConstIterator& operator+=(Diff n) {
        ptr += n;
        return *this;
    }
    ConstIterator& operator-=(Diff n) {
        ptr -= n;
        return *this;
    }
    ConstIterator operator+(Diff n) const {
        ConstIterator moved = *this;
        return moved += n;
    }
    friend ConstIterator operator+(Diff n, const ConstIterator& it) { return it + n; }
    ConstIterator operator-(Diff n) const {
        ConstIterator moved = *this;
        return moved -= n;
    }
    // Elements from `other` to this iterator.
    Diff operator-(const ConstIterator& other) const { return static_cast<Diff>(ptr - other.ptr); }

    bool operator==(const ConstIterator& other) const { return ptr == other.ptr; }
    bool operator!=(const ConstIterator& other) const { return ptr != other.ptr; }
    bool operator<(const ConstIterator& other) const { return ptr < other.ptr; }
    bool operator>(const ConstIterator& other) const { return other < *this; }
    bool operator<=(const ConstIterator& other) const { return !(other < *this); }
    bool operator>=(const ConstIterator& other) const { return !(*this < other); }

protected:
    Ptr ptr = nullptr;
};

template <typename T, typename Ptr, typename Diff>
class Iterator : public ConstIterator<T, Ptr, Diff> {
    using Base = ConstIterator<T, Ptr, Diff>;

public:
    using pointer = Ptr;
    using reference = decltype(*std::declval<Ptr>());

    using Base::Base;
    Iterator() = default;
    Iterator(const Iterator&) = default;
    Iterator(Iterator&&) = default;
    Iterator& operator=(const Iterator&) = default;
    Iterator& operator=(Iterator&&) = default;

    reference operator*() const { return *this->ptr; }
    pointer operator->() const { return this->ptr; }
    reference operator[](Diff n) const { return this->ptr[n]; }

    Iterator& operator++() {
        Base::operator++();
        return *this;
    }
    Iterator operator++(int) {
        Iterator old = *this;
        Base::operator++();
        return old;
    }
    Iterator& operator--() {
        Base::operator--();
        return *this;
    }
    Iterator operator--(int) {
        Iterator old = *this;
        Base::operator--();
        return old;
    }
    Iterator& operator+=(Diff n) {
        Base::operator+=(n);
        return *this;
    }
    Iterator& operator-=(Diff n) {
        Base::operator-=(n);
        return *this;
    }
    Iterator operator+(Diff n) const {
        Iterator moved = *this;
        return moved += n;
    }
    friend Iterator operator+(Diff n, const Iterator& it) { return it + n; }
    Iterator operator-(Diff n) const {
        Iterator moved = *this;
        return moved -= n;
    }
    Diff operator-(const Iterator& other) const { return Base::operator-(other); }
};

// ---------------------------------------------------------------------------
namespace detail {
// Raises std::invalid_argument through the library's error reporter. Out of
// line so that this public header needs none of the private helpers.
[[noreturn]] QEL_EXPORT void matrix_error(const char* file, const char* function, int line,
                                          const std::string& message);
// Asks the system to back a large new buffer with huge pages where it can:
// its first touch then faults once per 2 MB instead of once per 4 kB, which
// on virtual machines costs several microseconds a fault (a 2001 x 2001
// matrix of points, 96 MB: some 0.2 s of faults against 14 ms). Nothing for
// buffers under a few huge pages, or where the system has no such advice.
QEL_EXPORT void advise_huge_pages(void* buffer, std::size_t bytes) noexcept;
}  // namespace detail

// Row-major two-dimensional array owning one buffer: element (r, c) is
// data[c + r * columns]. The buffer is raw allocator storage: a matrix built
// with a non-zero shape holds indeterminate elements until fill, emptys,
// zeros or a caller writes them, and elements are never constructed or
// destroyed one by one (the element types are plain values).
//
// operator() and operator[] check nothing and serve the inner loops; at, put,
// index, get_pos and putMany check and report through the reporter. There is
// no assignment and no resize: the shape is fixed at construction, and large
// matrices are shared through std::shared_ptr.
template <typename T, typename Alloc = std::allocator<T>>
class QEL_EXPORT Matrix {
    using alloc_traits = std::allocator_traits<Alloc>;

public:
    using value_type = T;
    using allocator_type = Alloc;
    using iterator = Iterator<T, T*, long long>;
    using const_iterator = ConstIterator<T, const T*, long long>;

    Matrix() = default;

    Matrix(std::size_t rows, std::size_t columns) : matrix_shape(rows, columns) {
        if (std::size_t count = 0; __builtin_mul_overflow(rows, columns, &count)) {
            detail::matrix_error(__FILE__, "Matrix", __LINE__,
                                 "Number of elements of a " + std::to_string(rows) + " x " +
                                     std::to_string(columns) + " matrix exceeds the size range");
        } else {
            element_count = count;
        }
        new_matrix();
    }

    Matrix(const Shape& shape) : Matrix(shape.rows, shape.columns) {}

    // rows x columns elements, each a copy of `value`, so that a new matrix
    // is never read before it is written.
    Matrix(std::size_t rows, std::size_t columns, const T& value) : Matrix(rows, columns) {
        if (element_count == 0) return;
        try {
            fill(value);
        } catch (...) {
            clear();
            throw;
        }
    }
    Matrix(const Shape& shape, const T& value) : Matrix(shape.rows, shape.columns, value) {}

    Matrix(const std::initializer_list<std::initializer_list<T>>& rows) {
        std::size_t columns = 0;
        bool first = true;
        for (const auto& row : rows) {
            if (first) {
                columns = row.size();
                first = false;
            } else if (row.size() != columns) {
                detail::matrix_error(__FILE__, "Matrix", __LINE__,
                                     "All rows of the initializer list needs to have the same number of elements");
            }
        }
        matrix_shape = Shape(rows.size(), columns);
        element_count = rows.size() * columns;
        new_matrix();
        try {
            // Rows of zero length leave no buffer, and begin() then refuses.
            std::size_t r = 0;
            for (const auto& row : rows) {
                std::copy(std::execution::par, row.begin(), row.end(),
                          begin() + static_cast<long long>(r * columns));
                ++r;
            }
        } catch (...) {
            clear();
            throw;
        }
    }

    Matrix(const Matrix& other)
        : allocator(alloc_traits::select_on_container_copy_construction(other.allocator)),
          matrix_shape(other.matrix_shape),
          element_count(other.element_count) {
        if (element_count == 0) return;
        new_matrix();
        try {
            whole_matrix([&](const auto& policy) { std::copy(policy, other.cbegin(), other.cend(), begin()); });
        } catch (...) {
            clear();
            throw;
        }
    }

    Matrix(Matrix&& other) noexcept
        : allocator(std::move(other.allocator)),
          matrix_shape(std::exchange(other.matrix_shape, Shape())),
          element_count(std::exchange(other.element_count, 0)),
          data(std::exchange(other.data, nullptr)),
          owns_data(std::exchange(other.owns_data, false)) {}

    Matrix& operator=(const Matrix&) = delete;
    Matrix& operator=(Matrix&&) = delete;

    ~Matrix() { clear(); }

    // Shape queries.
    Shape shape() const { return matrix_shape; }
    std::size_t rows() const { return matrix_shape.rows; }
    std::size_t columns() const { return matrix_shape.columns; }
    std::size_t size() const { return element_count; }

    // Unchecked access; negative indices count from the end.
    T& operator()(long long r, long long c) {
        return data[wrap(c, matrix_shape.columns) + wrap(r, matrix_shape.rows) * matrix_shape.columns];
    }
    const T& operator()(long long r, long long c) const {
        return data[wrap(c, matrix_shape.columns) + wrap(r, matrix_shape.rows) * matrix_shape.columns];
    }
    T& operator[](long long i) { return data[wrap(i, element_count)]; }
    const T& operator[](long long i) const { return data[wrap(i, element_count)]; }

    // Checked access: |r| must be below rows, then |c| below columns, so
    // -rows is refused although operator() would map it to row 0.
    T& at(long long r, long long c) {
        if (magnitude(r) >= matrix_shape.rows) {
            detail::matrix_error(__FILE__, "at", __LINE__,
                                 "Row index " + std::to_string(r) + " is out of bounds for array of size " +
                                     std::to_string(matrix_shape.rows) + ".");
        }
        if (magnitude(c) >= matrix_shape.columns) {
            detail::matrix_error(__FILE__, "at", __LINE__,
                                 "Column index " + std::to_string(c) + " is out of bounds for array of size " +
                                     std::to_string(matrix_shape.columns) + ".");
        }
        return (*this)(r, c);
    }

    T& at(long long i) {
        if (magnitude(i) >= element_count) {
            detail::matrix_error(__FILE__, "at", __LINE__,
                                 "Input index " + std::to_string(i) + " is out of bounds for array of size " +
                                     std::to_string(element_count) + ".");
        }
        return (*this)[i];
    }

    // The indices pass through at(), so a value above the signed range reads
    // as a negative index there.
    Matrix& put(std::size_t r, std::size_t c, T value) {
        at(static_cast<long long>(r), static_cast<long long>(c)) = value;
        return *this;
    }
    Matrix& put(std::size_t i, T value) {
        at(static_cast<long long>(i)) = value;
        return *this;
    }

    // Flat position r * columns + c after wrapping negative indices. Only the
    // combined position is tested, so a column beyond a row's end addresses an
    // element of a following row; a position that does not fit 64 bits fails.
    std::size_t index(long long r, long long c) const {
        const long long rr = r < 0 ? r + static_cast<long long>(matrix_shape.rows) : r;
        const long long cc = c < 0 ? c + static_cast<long long>(matrix_shape.columns) : c;
        long long pos = 0;
        if (__builtin_mul_overflow(rr, matrix_shape.columns, &pos) || __builtin_add_overflow(pos, cc, &pos) ||
            static_cast<unsigned long long>(pos) >= element_count) {
            detail::matrix_error(__FILE__, "index", __LINE__, "pos out of data range");
        }
        return static_cast<std::size_t>(pos);
    }

    // (row, column) of the element `it` points at; `it` must point into this
    // matrix.
    std::pair<int, int> get_pos(iterator it) const {
        if (element_count == 0) detail::matrix_error(__FILE__, "get_pos", __LINE__, "Matrix is empty.");
        const auto d = static_cast<std::size_t>(it - iterator(data));
        return {static_cast<int>(d / matrix_shape.columns), static_cast<int>(d % matrix_shape.columns)};
    }

    T& front() { return *begin(); }
    const T& front() const { return *cbegin(); }

    // Whole-matrix passes. end() is taken before begin(), so a matrix without
    // elements fails in end() with the iterator's error.
    Matrix& fill(T value) {
        const iterator last = end();
        whole_matrix([&](const auto& policy) { std::fill(policy, begin(), last, value); });
        return *this;
    }
    // T(): 0.0 for double, the all-NaN value for the point and record types.
    Matrix& emptys() { return fill(T()); }

    Matrix& zeros()
        requires std::floating_point<T>
    {
        return fill(T(0));
    }

    // Exact comparison (0.0 matches -0.0); a NaN old_value selects the NaN
    // elements, which plain equality would never match.
    void replace(T old_value, T new_value)
        requires std::floating_point<T>
    {
        const iterator last = end();
        whole_matrix([&](const auto& policy) {
            if (std::isnan(old_value)) {
                std::replace_if(policy, begin(), last, [](T v) { return std::isnan(v); }, new_value);
            } else {
                std::replace(policy, begin(), last, old_value, new_value);
            }
        });
    }

    // Copies `values` to the elements from flat position pos on. The bound is
    // written as two comparisons so that a huge pos cannot wrap past it.
    Matrix& putMany(std::size_t pos, const std::vector<T>& values) {
        if (values.size() > element_count || pos > element_count - values.size()) {
            detail::matrix_error(__FILE__, "putMany", __LINE__, "pos out of data range");
        }
        const iterator first = begin() + static_cast<long long>(pos);
        std::copy(std::execution::par, values.begin(), values.end(), first);
        return *this;
    }
    Matrix& putMany(std::size_t r, std::size_t c, const std::vector<T>& values) {
        std::size_t pos = 0;
        if (__builtin_mul_overflow(r, matrix_shape.columns, &pos) || __builtin_add_overflow(pos, c, &pos)) {
            detail::matrix_error(__FILE__, "putMany", __LINE__, "pos out of data range");
        }
        return putMany(pos, values);
    }

    // Iteration in storage order; a matrix without elements has no buffer and
    // the iterator constructor refuses its null pointer.
    iterator begin() { return iterator(data); }
    iterator end() { return begin() += static_cast<long long>(element_count); }
    const_iterator begin() const { return cbegin(); }
    const_iterator end() const { return cend(); }
    const_iterator cbegin() const { return const_iterator(data); }
    const_iterator cend() const { return cbegin() += static_cast<long long>(element_count); }

private:
    // Whole-matrix passes spread over threads from this many bytes on,
    // where the pages are many (the first writes to new pages cost far more
    // than the stores); a smaller matrix is done before the threads would
    // have woken, and they would go on spinning after it.
    static constexpr std::size_t parallel_bytes = std::size_t{4} << 20;
    // pass(policy) with the parallel policy where the matrix is large, in
    // order where it is small.
    template <typename Pass>
    void whole_matrix(const Pass& pass) const {
        if (element_count >= parallel_bytes / sizeof(T)) {
            pass(std::execution::par);
        } else {
            pass(std::execution::seq);
        }
    }

    static std::size_t wrap(long long i, std::size_t n) {
        return i < 0 ? static_cast<std::size_t>(i) + n : static_cast<std::size_t>(i);
    }
    // |v| as unsigned, defined for the most negative value too.
    static unsigned long long magnitude(long long v) {
        return v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    }

    void new_matrix() {
        if (element_count > 0) {
            data = alloc_traits::allocate(allocator, element_count);
            owns_data = true;
            detail::advise_huge_pages(data, element_count * sizeof(T));
        }
    }

    void clear() {
        if (owns_data && data != nullptr) alloc_traits::deallocate(allocator, data, element_count);
        data = nullptr;
        matrix_shape = Shape();
        element_count = 0;
        owns_data = false;
    }

    [[no_unique_address]] Alloc allocator{};
    Shape matrix_shape;
    std::size_t element_count = 0;
    T* data = nullptr;
    bool owns_data = false;
};

}  // namespace qel
