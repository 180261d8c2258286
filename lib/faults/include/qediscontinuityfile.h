#pragma once
// Discontinuity files (BLN, ZVD, DAT) and their readers.
//
// `load` picks the reader by the lower-cased extension of the file name:
// ".bln" and ".zvd" have readers of their own, every other extension (none
// included) is read as a DAT point-code list. A name already held is
// replaced by a BLN load and kept by a ZVD or DAT load. A block whose
// vertices are not all finite x,y pairs is not stored.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "qediscontinuity.h"
#include "qeexport.h"
#include "utils/qepoint.h"

namespace qel {

template <typename P>
class QEL_EXPORT DiscontinuityFile {
public:
    // Everything loaded so far, keyed by name (byte-wise order).
    std::map<std::string, Discontinuity<P>> discontinuities;

    DiscontinuityFile() = default;
    DiscontinuityFile(const DiscontinuityFile&) = default;
    DiscontinuityFile(DiscontinuityFile&&) = default;
    DiscontinuityFile& operator=(const DiscontinuityFile&) = default;
    DiscontinuityFile& operator=(DiscontinuityFile&&) = default;
    // Not virtual: file objects are held by value, never deleted through a
    // base pointer.
    ~DiscontinuityFile() = default;

    // Adds the polylines of the file to `discontinuities` and returns how
    // many entries it holds afterwards (earlier loads included). Throws
    // std::invalid_argument when nothing exists at the path ("<path> is not
    // existed!"), when it is not a readable regular file ("Can't open file
    // <path>") or when reading stops on an error; the exceptions of the
    // number conversions of a vertex leave as they are. Entries stored
    // before a failure stay.
    virtual std::uint64_t load(const char* path);
    virtual void clear();

private:
    // Called by `load` through the virtual table, so a derived class can
    // replace any of them.
    virtual std::uint64_t load_bln_file(const char* path);
    virtual std::uint64_t load_zvd_file(const char* path);
    virtual std::uint64_t load_dat_file(const char* path);
};

extern template class DiscontinuityFile<Point2D>;
extern template class DiscontinuityFile<Point3D>;

class QEL_EXPORT FaultFile : public DiscontinuityFile<Point2D> {
public:
    // One Fault per entry of `discontinuities`, rebuilt after every load.
    std::map<std::string, Fault> faults;

    explicit FaultFile(const char* path);
    FaultFile(const FaultFile&) = default;
    FaultFile(FaultFile&&) = default;
    FaultFile& operator=(const FaultFile&) = default;
    FaultFile& operator=(FaultFile&&) = default;
    ~FaultFile() = default;

    std::uint64_t load(const char* path) override;
    void clear() override;
};

class QEL_EXPORT BreakLineFile : public DiscontinuityFile<Point3D> {
public:
    // One BreakLine per entry of `discontinuities`, rebuilt after every load.
    std::map<std::string, BreakLine> break_lines;

    explicit BreakLineFile(const char* path);
    BreakLineFile(const BreakLineFile&) = default;
    BreakLineFile(BreakLineFile&&) = default;
    BreakLineFile& operator=(const BreakLineFile&) = default;
    BreakLineFile& operator=(BreakLineFile&&) = default;
    ~BreakLineFile() = default;

    std::uint64_t load(const char* path) override;
    void clear() override;
};

// A block of a discontinuity file that its reader did not store, or a line
// it could not place in any block.
struct DroppedBlock {
    std::uint64_t line = 0;  // 1-based: the block's first line, or the line
    std::string cause;
};

// Reads the file as FaultFile(path) does, and appends to `dropped`, in file
// order, every block and line the reader did not take, so that a caller can
// say what was lost. Throws what the load throws.
QEL_EXPORT FaultFile read_fault_file(const char* path, std::vector<DroppedBlock>& dropped);

}  // namespace qel
