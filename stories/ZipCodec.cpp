/*
 * Moves zip entry bytes through libdeflate instead of libzip's own codec. OneCall picks out
 * entries whose directory record allows a one-call unpack, and UnpackWhole reads such an entry's
 * packed bytes and inflates them into a caller's buffer, checking size and CRC. For writing,
 * Deflater compresses a whole part in memory and wraps the result in a libzip function source
 * whose stat claims deflate, so libzip stores the bytes without compressing them again. One
 * decompressor is kept for each thread.
 */
#include "stories/ZipCodec.h"

#include <libdeflate.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <memory>
#include <new>

namespace stories {

namespace {

// zlib's usual level, in libdeflate: about half zlib's time for the same size.
const int kDeflateLevel = 6;

// A part deflated here, handed to libzip with its sizes and CRC: a source that says
// it is deflated already is copied into the archive as it is.
struct PackedPart {
    std::string packed;
    zip_uint64_t size = 0;
    zip_uint32_t crc = 0;
    time_t modified = 0;
    std::size_t read = 0;
};

// The libzip callback behind a PackedPart; it owns the part from the moment the source exists and
// frees it on ZIP_SOURCE_FREE.
zip_int64_t ReadPackedPart(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command)
{
    auto& part = *static_cast<PackedPart*>(state);
    switch (command) {
    // Opening rewinds, so libzip may read the packed bytes more than once.
    case ZIP_SOURCE_OPEN: part.read = 0; return 0;
    case ZIP_SOURCE_READ: {
        const std::size_t count
            = std::min<std::size_t>(static_cast<std::size_t>(length), part.packed.size() - part.read);
        std::memcpy(data, part.packed.data() + part.read, count);
        part.read += count;
        return static_cast<zip_int64_t>(count);
    }
    case ZIP_SOURCE_CLOSE: return 0;
    case ZIP_SOURCE_STAT: {
        auto* st = static_cast<zip_stat_t*>(data);
        zip_stat_init(st);
        // Reporting both sizes, the CRC and deflate is what lets libzip write the bytes as they
        // are without compressing them again.
        st->valid = ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_COMP_METHOD | ZIP_STAT_CRC | ZIP_STAT_MTIME;
        st->size = part.size;
        st->comp_size = part.packed.size();
        st->comp_method = ZIP_CM_DEFLATE;
        st->crc = part.crc;
        st->mtime = part.modified;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR: return 2 * sizeof(int);
    case ZIP_SOURCE_FREE: delete &part; return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE, ZIP_SOURCE_STAT,
                                              ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE, -1);
    default: return -1;
    }
}

libdeflate_decompressor* Decompressor()
{
    // One a thread, made at its first use and kept: making one costs more than unpacking a
    // small part, and a package's opening and its estimate unpack several.
    struct Free {
        void operator()(libdeflate_decompressor* state) const { libdeflate_free_decompressor(state); }
    };
    thread_local const std::unique_ptr<libdeflate_decompressor, Free> t_state(libdeflate_alloc_decompressor());
    if (!t_state)
        throw std::bad_alloc();
    return t_state.get();
}

} // namespace

// Rejects anything libzip has not fully described, any encryption, any method other than deflate
// or store, a stored entry whose two sizes differ, and a packed size larger than the whole
// archive.
std::optional<Packed> OneCall(const zip_stat_t& st, std::uint64_t archiveBytes)
{
    const zip_uint64_t known = ZIP_STAT_INDEX | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE | ZIP_STAT_CRC | ZIP_STAT_COMP_METHOD
                               | ZIP_STAT_ENCRYPTION_METHOD;
    if ((st.valid & known) != known || st.encryption_method != ZIP_EM_NONE
        || (st.comp_method != ZIP_CM_DEFLATE && st.comp_method != ZIP_CM_STORE)
        || (st.comp_method == ZIP_CM_STORE && st.comp_size != st.size) || st.comp_size > archiveBytes)
        return std::nullopt;
    return Packed{st.index, st.size, st.comp_size, st.crc, static_cast<zip_int32_t>(st.comp_method)};
}

// A stored entry's bytes go straight into `into`; a deflated one is read into a temporary of its
// packed size (at least 1 byte, so the allocation is never of zero) and inflated from there.
bool UnpackWhole(zip_t* zip, const Packed& entry, char* into)
{
    const auto size = static_cast<std::size_t>(entry.size);
    const auto packedSize = static_cast<std::size_t>(entry.packedSize);
    zip_file_t* file = zip_fopen_index(zip, entry.index, ZIP_FL_COMPRESSED);
    if (!file)
        return false;
    std::unique_ptr<char[]> packed;
    char* raw = into;
    if (entry.method != ZIP_CM_STORE) {
        packed.reset(new char[std::max<std::size_t>(packedSize, 1)]);
        raw = packed.get();
    }
    // Read to the end: libzip checks a stored entry's CRC there.
    std::size_t got = 0;
    // Reads until packedSize bytes are in, then asks for one more byte: a read that answers 0 is
    // the end, while any further byte or error fails the entry.
    for (;;) {
        char probe = 0;
        const bool full = got == packedSize;
        const zip_int64_t n = full ? zip_fread(file, &probe, 1) : zip_fread(file, raw + got, packedSize - got);
        if (n < 0 || (full && n != 0)) {
            zip_fclose(file);
            return false;
        }
        if (n == 0)
            break;
        got += static_cast<std::size_t>(n);
    }
    zip_fclose(file);
    if (got != packedSize)
        return false;
    if (entry.method == ZIP_CM_STORE)
        return true;
    std::size_t produced = 0;
    // Succeeds only when inflation reports success, yields exactly the declared size, and the CRC
    // of the result matches the directory's.
    return libdeflate_deflate_decompress(Decompressor(), raw, packedSize, into, size, &produced) == LIBDEFLATE_SUCCESS
           && produced == size && libdeflate_crc32(0, into, size) == entry.crc;
}

Deflater::Deflater() : m_compressor(libdeflate_alloc_compressor(kDeflateLevel))
{
    if (!m_compressor)
        throw std::bad_alloc();
}

Deflater::~Deflater()
{
    libdeflate_free_compressor(m_compressor);
}

// Compresses the whole of data at once into a buffer of libdeflate's bound, then keeps only the
// bytes produced together with the unpacked size, CRC and current time for the stat.
zip_source_t* Deflater::Source(zip_t* archive, const std::string& data)
{
    auto part = std::make_unique<PackedPart>();
    // Left uninitialised: of the bound only what the packed bytes fill is ever touched.
    const std::size_t bound = libdeflate_deflate_compress_bound(m_compressor, data.size());
    const std::unique_ptr<char[]> room(new char[bound]);
    const std::size_t packed
        = libdeflate_deflate_compress(m_compressor, data.data(), data.size(), room.get(), bound);
    // A result of 0 for non-empty input means the output did not fit, and it is reported as an
    // allocation failure.
    if (packed == 0 && !data.empty())
        throw std::bad_alloc();
    part->packed.assign(room.get(), packed);
    part->size = data.size();
    part->crc = libdeflate_crc32(0, data.data(), data.size());
    part->modified = std::time(nullptr);
    zip_source_t* source = zip_source_function(archive, ReadPackedPart, part.get());
    // Ownership passes to libzip only once the source exists; when it is refused, the unique_ptr
    // frees the part here.
    if (source)
        part.release();
    return source;
}

} // namespace stories
