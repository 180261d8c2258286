// Document::read and Document::save: the format follows the file name's
// extension (case-insensitive).

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <exception>
#include <new>

#include "formats_priv.h"
#include "mapdoc/document.h"
#include "mapdoc/picture.h"
#include "staged_save_priv.h"

namespace mapdoc {

namespace detail {

SaveError saveError(const std::string& target, const std::string& cause) {
    // causeOf strips this exact prefix again, so the wording of the two must stay the same.
    return SaveError("Can't save map document " + target + ": " + cause);
}

std::string lowerExtension(const std::string& path) {
    const std::string name = fileNameOf(path);
    // The last dot of the file name alone, so "a.b/map" gives no extension and "map.tar.gz" gives
    // ".gz"; the dot is kept in the result.
    const std::size_t dot = name.find_last_of('.');
    if (dot == std::string::npos) return {};
    std::string extension = name.substr(dot);
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return extension;
}

}  // namespace detail

namespace {

using namespace detail;

// Chooses which writer save calls and which names need GDAL.
enum class Kind { Raster, Vector, GeoPackage, Picture };

struct SaveFormat {
    const char* extension;
    Kind kind;
    RasterFormat raster;
    VectorFormat vector;
    // The files beside the target that belong to a file of this format
    // (extensions replace the target's, suffixes follow its name).
    std::vector<std::string> extensions;
    std::vector<std::string> suffixes;
};

// Stale companions a raster may have: GDAL's statistics and overview files.
const std::vector<std::string> kRasterCompanions{".aux.xml", ".ovr"};

const std::vector<SaveFormat>& saveFormats() {
    // Built once on first use; the order sets the order of supportedList, and find_if takes the
    // first entry whose extension matches.
    static const std::vector<SaveFormat> formats{
        {".grd", Kind::Raster, RasterFormat::SurferText, {}, {}, kRasterCompanions},
        {".tif", Kind::Raster, RasterFormat::GeoTiff, {}, {}, kRasterCompanions},
        {".tiff", Kind::Raster, RasterFormat::GeoTiff, {}, {}, kRasterCompanions},
        {".asc", Kind::Raster, RasterFormat::ArcAscii, {}, {".prj"}, kRasterCompanions},
        {".nc", Kind::Raster, RasterFormat::NetCdf, {}, {}, kRasterCompanions},
        {".xyz", Kind::Raster, RasterFormat::Xyz, {}, {}, kRasterCompanions},
        // A stale journal or write-ahead log would be replayed onto the new
        // database.
        {".gpkg", Kind::GeoPackage, {}, {}, {}, {"-journal", "-wal", "-shm"}},
        {".shp", Kind::Vector, {}, VectorFormat::Shapefile,
         {".shx", ".dbf", ".prj", ".cpg", ".qix", ".sbn", ".sbx", ".qpj"}, {}},
        {".geojson", Kind::Vector, {}, VectorFormat::GeoJson, {}, {}},
        {".dxf", Kind::Vector, {}, VectorFormat::Dxf, {}, {}},
        {".kml", Kind::Vector, {}, VectorFormat::Kml, {}, {}},
        {".gml", Kind::Vector, {}, VectorFormat::Gml, {".xsd", ".gfs"}, {}},
        {".svg", Kind::Picture, {}, {}, {}, {}},
        {".pdf", Kind::Picture, {}, {}, {}, {}},
        {".png", Kind::Picture, {}, {}, {}, {}},
    };
    return formats;
}

std::string supportedList() {
    std::string list;
    for (const SaveFormat& f : saveFormats()) {
        // Entries are separated by single spaces, for example ".grd .tif .tiff ...".
        if (!list.empty()) list += ' ';
        list += f.extension;
    }
    return list;
}

// The files the fault readers take; OGR reads every other.
bool isFaultFile(const std::string& path) {
    const std::string extension = lowerExtension(path);
    return extension == ".bln" || extension == ".zvd" || extension == ".dat";
}

bool isRegularFile(const std::string& path) {
    struct stat info {};
    // False for a missing path, a folder or any other non-regular file.
    return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// A writer's own SaveError names the staged file; the cause alone is kept.
std::string causeOf(const SaveError& error, const std::string& stagedPath) {
    const std::string prefix = "Can't save map document " + stagedPath + ": ";
    const std::string text = error.what();
    // rfind with position 0 tests only for a leading prefix; a message without it is kept whole.
    return text.rfind(prefix, 0) == 0 ? text.substr(prefix.size()) : text;
}

}  // namespace

bool Document::read(const std::string& path) {
    // Only files: GDAL would take a folder as a set of Shapefiles, and a
    // name such as /vsicurl/... as a download.
    if (!isRegularFile(path)) return false;
    std::vector<ReadCurve> curves;
    // The .bln, .zvd and .dat readers bypass OGR; on a failed read nothing is added to the
    // document.
    if (!(isFaultFile(path) ? readFaultFile(path, curves) : readOgrFile(path, curves))) return false;
    for (ReadCurve& read : curves) {
        const Position position = addElement(std::move(read.curve));
        // Layers are found or created by path, so curves with the same layer name share one layer.
        setElementLayer(position, read.layer);
    }
    return true;
}

namespace {

// The format of the name's extension; null when it names none.
const SaveFormat* findSaveFormat(const std::string& path) {
    const std::string extension = lowerExtension(path);
    const auto& formats = saveFormats();
    const auto format = std::find_if(formats.begin(), formats.end(),
                                     [&](const SaveFormat& f) { return extension == f.extension; });
    return format == formats.end() ? nullptr : &*format;
}

const SaveFormat& saveFormatOf(const std::string& path) {
    const SaveFormat* format = findSaveFormat(path);
    if (format == nullptr) {
        const std::string extension = lowerExtension(path);
        // The message lists every supported extension, so the caller can name a valid one.
        throw saveError(path, (extension.empty() ? std::string("the name has no extension")
                                                 : "unknown extension \"" + extension + "\"") +
                                  "; supported: " + supportedList());
    }
    return *format;
}

}  // namespace

bool readNeedsGdal(const std::string& path) { return !isFaultFile(path); }

bool saveNeedsGdal(const std::string& path) {
    const SaveFormat* format = findSaveFormat(path);
    // A name of no format fails before anything is written.
    if (format == nullptr) return false;
    // Surfer text grids and pictures are written without GDAL; every other raster, vector or
    // GeoPackage format needs it.
    return format->kind == Kind::Vector || format->kind == Kind::GeoPackage ||
           (format->kind == Kind::Raster && format->raster != RasterFormat::SurferText);
}

void checkSaveName(const std::string& path) {
    // Checks run in order and the first failure throws: the extension first, then the name, an
    // existing folder in the way, then the parent folder.
    saveFormatOf(path);
    const std::string name = fileNameOf(path);
    if (name.empty() || name == "." || name == "..") throw saveError(path, "the name is not a file name");
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode))
        throw saveError(path, "a folder of that name is in the way");
    // The folder the save writes its staging folder into.
    const std::size_t slash = path.find_last_of('/');
    // "map.grd" gives ".", "/map.grd" gives "/" (slash at 0 keeps the root), and "a/b/map.grd"
    // gives "a/b".
    const std::string folder = slash == std::string::npos ? std::string(".") : path.substr(0, slash == 0 ? 1 : slash);
    int cause = 0;
    if (::stat(folder.c_str(), &info) != 0) {
        cause = errno;
    } else if (!S_ISDIR(info.st_mode)) {
        cause = ENOTDIR;
    } else if (::access(folder.c_str(), W_OK | X_OK) != 0) {
        cause = errno;
    }
    if (cause != 0) throw saveError(path, "can't write into the folder " + folder + ": " + std::strerror(cause));
}

SaveReport Document::save(const std::string& path, const std::function<bool()>& abandon) const {
    const std::string extension = lowerExtension(path);
    const SaveFormat* format = &saveFormatOf(path);
    const Grid* grid = documentGrid(*this);
    // Rasters are checked for a grid before staging starts, so this case writes nothing.
    if (format->kind == Kind::Raster && grid == nullptr)
        throw saveError(path, "the document has no grid to write as " + extension);

    // The writers below write to the staged path instead of the target; the format's companion
    // extensions and suffixes are given to the staging along with the file name.
    StagedSave staged(path, partNames(fileNameOf(path), format->extensions, format->suffixes));
    SaveReport report;
    try {
        switch (format->kind) {
            case Kind::Raster: writeRaster(*grid, format->raster, staged.path()); break;
            case Kind::Vector:
                writeVector(*this, format->vector, staged.path(), staged.scratchFolder(), report);
                break;
            case Kind::GeoPackage: writeGeoPackage(*this, staged.path(), report); break;
            case Kind::Picture: writePicture(*this, staged.path(), extension); break;
        }
    } catch (const SaveError& e) {
        // The writer's message names the staged file; its cause is re-wrapped under the target's
        // name, so the name appears once.
        throw saveError(path, causeOf(e, staged.path()));
    } catch (const std::bad_alloc&) {
        // Caught before std::exception, since bad_alloc derives from it and would otherwise give
        // its own what() text.
        throw saveError(path, "out of memory");
    } catch (const std::exception& e) {
        throw saveError(path, e.what());
    }
    // Reached only when the writer returned without throwing; the abandon callback goes to the
    // commit.
    staged.commit(abandon);
    return report;
}

}  // namespace mapdoc
