// The grid as a raster: the Surfer text grid written here, every other
// format through GDAL's drivers (gdal_raster.cpp, in the GDAL module).

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <barrier>
#include <exception>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "formats_priv.h"
#include "utils/qecores.h"

namespace mapdoc::detail {

// The Surfer text grid as GDAL's driver writes it, with std::to_chars in
// place of its stream formatting of every node (which takes most of the time
// of a large grid): the same characters, several times faster.
//
// Layout: "DSAA", the node counts, the x, y and z ranges, then the rows from
// the smallest y, ten values to a line, each value followed by a blank; every
// line ends in CR LF and every row with one more. Numbers are "%.14G". The
// ranges come from the in-memory raster's cells as GDAL computes them (the
// cell centres of the outer columns and rows), z over the values that are
// not blank, DBL_MAX and -DBL_MAX when every node is. A blank is any value
// within GDAL's relative tolerance of 1e-10 of the blank value, and it is
// written as "1.70141E+38".
//
// GDAL writes the z range last, over a placeholder of 33 characters, and
// moves the rows when the range's line is k characters longer or shorter:
// shorter, the file keeps its length and ends in k blanks and CR LF in place
// of the last row's closing CR LF; longer, the last k characters lose their
// trailing blanks and line ends and one CR LF follows (k is at most 12, the
// rows at least one more than their range line, so they always outlast it).
// The file here ends the same.
namespace {

constexpr double kSurferBlank = 1.70141e38;

bool nearSurferBlank(double v) {
    // As GDAL compares a value with the band's no-data value (kRasterBlank).
    return std::fabs((v - kRasterBlank) / v) < 1e-10;
}

// "%.14G" of v into out, returns the end. 32 characters hold every double.
char* formatG14(char* out, double v) {
    char* end = std::to_chars(out, out + 32, v, std::chars_format::general, 14).ptr;
    for (char* c = out; c < end; ++c) {
        if (*c >= 'a' && *c <= 'z') *c = static_cast<char>(*c - 'a' + 'A');
    }
    return end;
}

class TextFile {
public:
    explicit TextFile(const std::string& path) : file_(std::fopen(path.c_str(), "wb")) {
        if (file_ == nullptr) throw WriteFailure(std::string("can't create the file: ") + std::strerror(errno));
    }
    ~TextFile() {
        if (file_ != nullptr) std::fclose(file_);
    }
    TextFile(const TextFile&) = delete;
    TextFile& operator=(const TextFile&) = delete;

    void write(const std::string& text) { write(text.data(), text.size()); }
    void write(const char* text, std::size_t size) {
        if (std::fwrite(text, 1, size, file_) != size) fail();
        unsynced_ += size;
        if (unsynced_ >= kWritebackBytes) startWriteback();
    }
    void close() {
        std::FILE* f = file_;
        file_ = nullptr;
        if (std::fclose(f) != 0) fail();
    }

private:
    // The save makes the file durable (fsync) once it is written; started
    // while the rest is still formatted, the disk's part of that is mostly
    // done by then (80 MB on 2001 x 2001: an fsync of some 55 ms). Only a
    // hint: a failure here is no failure of the write.
    static constexpr std::size_t kWritebackBytes = std::size_t{8} << 20;
    void startWriteback() {
        if (std::fflush(file_) != 0) fail();
        ::sync_file_range(::fileno(file_), static_cast<off_t>(synced_), static_cast<off_t>(unsynced_),
                          SYNC_FILE_RANGE_WRITE);
        synced_ += unsynced_;
        unsynced_ = 0;
    }
    [[noreturn]] static void fail() {
        throw WriteFailure(std::string("writing the Surfer text grid failed: ") + std::strerror(errno));
    }
    std::FILE* file_;
    std::size_t synced_ = 0;    // bytes whose writeback has been started
    std::size_t unsynced_ = 0;  // bytes written since
};

// One row of values, ten to a line, and the blank line after it.
void formatSurferRow(const double* row, int nx, const std::string& blankText, std::string& text) {
    char number[32];
    text.clear();
    for (int i = 0; i < nx; ++i) {
        const double v = row[i];
        if (Grid::isBlank(v) || nearSurferBlank(v)) {
            text.append(blankText);
        } else {
            text.append(number, formatG14(number, v));
        }
        text.push_back(' ');
        if (i % 10 == 9 || i == nx - 1) text.append("\r\n");
    }
    text.append("\r\n");
}

}  // namespace

void writeSurferText(const Grid& grid, const std::string& path, unsigned threads) {
    const int nx = grid.xCount();
    const int ny = grid.yCount();
    // The transform of the in-memory raster GDAL's writers copy (memoryRaster).
    const double gt0 = grid.xMin() - 0.5 * grid.dx();
    const double gt1 = grid.dx();
    const double gt3 = grid.yMax() + 0.5 * grid.dy();
    const double gt5 = -grid.dy();

    double zMin = DBL_MAX;
    double zMax = -DBL_MAX;
    const std::vector<double>& values = grid.values();
    for (const double stored : values) {
        if (Grid::isBlank(stored) || nearSurferBlank(stored)) continue;
        zMin = std::min(zMin, stored);
        zMax = std::max(zMax, stored);
    }

    char number[32];
    std::string text;
    const auto put = [&](double v, const char* after) {
        text.append(number, formatG14(number, v));
        text.append(after);
    };
    text = "DSAA\r\n" + std::to_string(nx) + " " + std::to_string(ny) + "\r\n";
    put(gt0 + gt1 / 2, " ");
    put(gt1 * (nx - 0.5) + gt0, "\r\n");
    put(gt5 * (ny - 0.5) + gt3, " ");
    put(gt3 + gt5 / 2, "\r\n");
    const std::size_t rangeStart = text.size();
    put(zMin, " ");
    put(zMax, "\r\n");
    constexpr long long kPlaceholder = 33;
    const long long shift = static_cast<long long>(text.size() - rangeStart) - kPlaceholder;

    TextFile file(path);
    file.write(text);
    char blank[32];
    const std::string blankText(blank, formatG14(blank, kSurferBlank));
    // The rows are formatted a block at a time, row k of a block by worker
    // k mod workers into its own text, and written in order: the same
    // characters as one row after the other, with the formatting (about
    // 65 ns a value) spread over the threads. The workers live for the whole
    // file and meet this thread at a barrier after each block; the texts
    // alternate between two sets, so the workers format the next block
    // while this thread writes the last one: the set a block fills was
    // written out before the barrier that released its formatting. This
    // thread only writes: writing (a copy into the page cache) takes about
    // as long as the formatting on all workers, and formatting a share as
    // well made it the one every block waited for (2001 x 2001: 134 ms).
    const std::size_t workers = std::clamp<std::size_t>(threads, 1, static_cast<std::size_t>(std::max(ny, 1)));
    const std::size_t blockRows = workers * 8;
    std::vector<std::string> texts(2 * blockRows);
    for (std::string& rowText : texts) {
        rowText.reserve(static_cast<std::size_t>(nx) * 22 + static_cast<std::size_t>(nx / 10) * 2 + 8);
    }
    const auto rowCount = static_cast<std::size_t>(ny);
    const std::size_t blocks = (rowCount + blockRows - 1) / blockRows;
    const auto formatBlock = [&](std::size_t block, std::size_t worker) {
        const std::size_t first = block * blockRows;
        const std::size_t count = std::min(blockRows, rowCount - first);
        std::string* set = texts.data() + (block % 2) * blockRows;
        for (std::size_t k = worker; k < count; k += workers) {
            const double* row = values.data() + (first + k) * static_cast<std::size_t>(nx);
            formatSurferRow(row, nx, blankText, set[k]);
        }
    };
    const auto writeBlock = [&](std::size_t block) {
        const std::size_t first = block * blockRows;
        const std::size_t count = std::min(blockRows, rowCount - first);
        const std::string* set = texts.data() + (block % 2) * blockRows;
        for (std::size_t k = 0; k < count; ++k) {
            const std::string& rowText = set[k];
            if (first + k == rowCount - 1 && shift != 0) {
                // The rows end in a number, a blank and two CR LF: 5
                // characters of white space.
                const std::size_t cut = shift < 0 ? 2 : static_cast<std::size_t>(std::min<long long>(shift, 5));
                file.write(rowText.data(), rowText.size() - cut);
                if (shift < 0) file.write(std::string(static_cast<std::size_t>(-shift), ' '));
                file.write("\r\n");
            } else {
                file.write(rowText);
            }
        }
    };
    if (workers == 1) {
        for (std::size_t block = 0; block < blocks; ++block) {
            formatBlock(block, 0);
            writeBlock(block);
        }
    } else {
        // Formatting cannot fail (the texts hold a row's longest form); a
        // failed write is kept, the remaining blocks are formatted but not
        // written, and it is raised once the workers have ended.
        std::barrier formatted(static_cast<std::ptrdiff_t>(workers + 1));
        std::vector<std::jthread> pool;
        pool.reserve(workers);
        for (std::size_t w = 0; w < workers; ++w) {
            pool.emplace_back([&, w] {
                for (std::size_t block = 0; block < blocks; ++block) {
                    formatBlock(block, w);
                    formatted.arrive_and_wait();
                }
            });
        }
        std::exception_ptr failure;
        for (std::size_t block = 0; block < blocks; ++block) {
            formatted.arrive_and_wait();
            if (failure) continue;
            try {
                writeBlock(block);
            } catch (...) {
                failure = std::current_exception();
            }
        }
        pool.clear();
        if (failure) std::rethrow_exception(failure);
    }
    file.close();
}

void writeRaster(const Grid& grid, RasterFormat format, const std::string& path) {
    if (format == RasterFormat::SurferText) {
        writeSurferText(grid, path, std::min(qel::usable_cores(), 8u));
        return;
    }
    writeRasterWithGdal(grid, format, path);
}

}  // namespace mapdoc::detail
