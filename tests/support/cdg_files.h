// CD+G graphics written by the tests themselves: 24-byte packets, 300 a second, a
// packet's place in the file is its time. Only what the tests draw with: the colour
// table, the memory preset (the whole screen one colour) and tile blocks (6x12 pixels
// of two colours). Zipped songs are written with libzip, as other tools write them.
#pragma once

#include <zip.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

constexpr int kCdgPacketsPerSecond = 300;
constexpr int kCdgPacketBytes = 24;

struct CdgColour {
    int r, g, b;  // 0..15 each, as the disc holds them; shown as value * 17
};

class CdgWriter {
public:
    // Colours 0..15 (at most 16).
    void colourTable(const std::vector<CdgColour>& colours) {
        for (int half = 0; half < 2; half++) {
            std::array<uint8_t, 16> data{};
            for (int i = 0; i < 8; i++) {
                const size_t c = static_cast<size_t>(half * 8 + i);
                if (c >= colours.size()) break;
                const CdgColour& k = colours[c];
                data[2 * i] = static_cast<uint8_t>((k.r << 2) | (k.g >> 2));
                data[2 * i + 1] = static_cast<uint8_t>(((k.g & 3) << 4) | k.b);
            }
            packet(half == 0 ? 30 : 31, data);
        }
    }
    // The whole screen in one colour.
    void memoryPreset(int colour) {
        std::array<uint8_t, 16> data{};
        data[0] = static_cast<uint8_t>(colour);
        packet(1, data);
    }
    // The tile at row (0..17), column (0..49): pixels whose bit is set in rows[y] (bit 5
    // is the left pixel) take colour on, the others colour off.
    void tile(int row, int column, int off, int on, const std::array<uint8_t, 12>& rows) {
        std::array<uint8_t, 16> data{};
        data[0] = static_cast<uint8_t>(off);
        data[1] = static_cast<uint8_t>(on);
        data[2] = static_cast<uint8_t>(row);
        data[3] = static_cast<uint8_t>(column);
        for (int y = 0; y < 12; y++) data[4 + y] = rows[y];
        packet(6, data);
    }
    // Empty packets (nothing drawn) up to the time given.
    void waitUntil(double seconds) {
        const size_t packets = static_cast<size_t>(seconds * kCdgPacketsPerSecond);
        if (bytes_.size() < packets * kCdgPacketBytes) bytes_.resize(packets * kCdgPacketBytes, 0);
    }
    const std::vector<uint8_t>& bytes() const { return bytes_; }
    bool write(const std::filesystem::path& path) const {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(bytes_.data()), static_cast<std::streamsize>(bytes_.size()));
        return static_cast<bool>(out);
    }

private:
    void packet(int instruction, const std::array<uint8_t, 16>& data) {
        bytes_.push_back(0x09);  // the graphics command
        bytes_.push_back(static_cast<uint8_t>(instruction));
        bytes_.push_back(0);
        bytes_.push_back(0);
        bytes_.insert(bytes_.end(), data.begin(), data.end());
        bytes_.insert(bytes_.end(), 4, 0);  // parity, unchecked
    }
    std::vector<uint8_t> bytes_;
};

// A member for writeZip: its name, its bytes, how it is stored.
struct ZipMember {
    std::string name;
    std::vector<uint8_t> bytes;
    int32_t method = ZIP_CM_DEFLATE;
    const char* password = nullptr;  // traditional PKWARE encryption when given
};

// Writes the members into a new archive at path with libzip.
inline bool writeZip(const std::filesystem::path& path, const std::vector<ZipMember>& members) {
    std::filesystem::remove(path);
    int error = 0;
    zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_EXCL, &error);
    if (!z) return false;
    bool ok = true;
    for (const ZipMember& m : members) {
        zip_source_t* s = zip_source_buffer(z, m.bytes.data(), m.bytes.size(), 0);
        const zip_int64_t index = s ? zip_file_add(z, m.name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
        if (index < 0) {
            zip_source_free(s);
            ok = false;
            break;
        }
        ok = ok && zip_set_file_compression(z, static_cast<zip_uint64_t>(index), m.method, 1) == 0;
        if (m.password) {
            ok = ok && zip_file_set_encryption(z, static_cast<zip_uint64_t>(index), ZIP_EM_TRAD_PKWARE,
                                               m.password) == 0;
        }
    }
    if (!ok) {
        zip_discard(z);
        return false;
    }
    return zip_close(z) == 0;
}
