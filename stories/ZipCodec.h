#pragma once

// The bytes of zip entries through libdeflate, beside libzip's own reading and
// writing: an entry unpacked in one call from its packed bytes, and a part deflated
// here and handed to libzip as packed already (about half zlib's time).

#include <zip.h>

#include <cstdint>
#include <optional>
#include <string>

struct libdeflate_compressor;

namespace stories {

// An entry that can be unpacked in one call: deflated or stored, not encrypted, its sizes and CRC
// given by the directory, and its packed bytes within the archive (the directory may claim any size).
struct Packed {
    zip_uint64_t index = 0;
    std::uint64_t size = 0;
    std::uint64_t packedSize = 0;
    std::uint32_t crc = 0;
    zip_int32_t method = ZIP_CM_STORE;
};
std::optional<Packed> OneCall(const zip_stat_t& st, std::uint64_t archiveBytes);

// Unpacks the entry into `into` (entry.size bytes) with libdeflate from its packed bytes and checks
// its CRC (libzip checks a stored one). False, with nothing reported, where it is damaged: the
// streaming read then says what is wrong.
bool UnpackWhole(zip_t* zip, const Packed& entry, char* into);

class Deflater {
public:
    Deflater();
    ~Deflater();
    Deflater(const Deflater&) = delete;
    Deflater& operator=(const Deflater&) = delete;

    // A libzip source of data deflated; null when libzip refuses it.
    zip_source_t* Source(zip_t* archive, const std::string& data);

private:
    libdeflate_compressor* m_compressor;
};

} // namespace stories
