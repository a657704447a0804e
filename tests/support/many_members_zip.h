// A zip of a few real members followed by any number of empty ones, written byte by byte
// (stored, no compression): millions of members in seconds, where libzip would build
// every entry in memory first. Past 65535 members, or past 4 GB of offsets, the archive
// ends with the zip64 end-of-central-directory record and its locator, as zip tools write.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace many_members_zip {

struct Member {
    std::string name;
    std::vector<uint8_t> bytes;
};

class ByteSink {
public:
    explicit ByteSink(FILE* f) : f_(f) {}
    void u16(uint32_t v) { put({uint8_t(v), uint8_t(v >> 8)}); }
    void u32(uint32_t v) { put({uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)}); }
    void u64(uint64_t v) {
        u32(static_cast<uint32_t>(v));
        u32(static_cast<uint32_t>(v >> 32));
    }
    void bytes(const void* data, size_t n) {
        if (n > 0 && std::fwrite(data, 1, n, f_) != n) failed_ = true;
        written_ += n;
    }
    uint64_t written() const { return written_; }
    bool failed() const { return failed_; }

private:
    void put(std::initializer_list<uint8_t> b) { bytes(b.begin(), b.size()); }
    FILE* f_;
    uint64_t written_ = 0;
    bool failed_ = false;
};

// The name of the i-th empty member: seven digits, so 4,500,000 of them stay near 406 MB.
inline std::string emptyName(uint64_t i) {
    char name[24];
    std::snprintf(name, sizeof name, "%07llu", static_cast<unsigned long long>(i));
    return name;
}

// Writes members, then emptyCount empty members, into a new archive at path.
inline bool write(const std::filesystem::path& path, const std::vector<Member>& members,
                  uint64_t emptyCount) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    std::vector<char> buffer(1 << 20);
    std::setvbuf(f, buffer.data(), _IOFBF, buffer.size());
    ByteSink out(f);
    struct Entry {
        uint32_t crc;
        uint32_t size;
        uint64_t offset;
    };
    const uint64_t total = members.size() + emptyCount;
    auto entryAt = [&](uint64_t i, std::string& name, const std::vector<uint8_t>** data) {
        static const std::vector<uint8_t> none;
        if (i < members.size()) {
            name = members[i].name;
            *data = &members[i].bytes;
        } else {
            name = emptyName(i - members.size());
            *data = &none;
        }
    };
    std::vector<Entry> entries;
    entries.reserve(total);
    std::string name;
    const std::vector<uint8_t>* data = nullptr;
    for (uint64_t i = 0; i < total; i++) {
        entryAt(i, name, &data);
        const Entry e{static_cast<uint32_t>(crc32(0, data->data(), static_cast<uInt>(data->size()))),
                      static_cast<uint32_t>(data->size()), out.written()};
        out.u32(0x04034b50);
        out.u16(20), out.u16(0), out.u16(0), out.u16(0), out.u16(0);  // version, flags, stored, time, date
        out.u32(e.crc), out.u32(e.size), out.u32(e.size);
        out.u16(static_cast<uint32_t>(name.size())), out.u16(0);
        out.bytes(name.data(), name.size());
        out.bytes(data->data(), data->size());
        entries.push_back(e);
    }
    const uint64_t directoryAt = out.written();
    for (uint64_t i = 0; i < total; i++) {
        entryAt(i, name, &data);
        const Entry& e = entries[i];
        out.u32(0x02014b50);
        out.u16(20), out.u16(20), out.u16(0), out.u16(0), out.u16(0), out.u16(0);
        out.u32(e.crc), out.u32(e.size), out.u32(e.size);
        out.u16(static_cast<uint32_t>(name.size())), out.u16(0), out.u16(0), out.u16(0), out.u16(0);
        out.u32(0), out.u32(static_cast<uint32_t>(e.offset));
        out.bytes(name.data(), name.size());
    }
    const uint64_t directorySize = out.written() - directoryAt;
    const bool zip64 = total > 0xFFFF || directoryAt > 0xFFFFFFFFull;
    if (zip64) {
        const uint64_t recordAt = out.written();
        out.u32(0x06064b50), out.u64(44), out.u16(45), out.u16(45), out.u32(0), out.u32(0);
        out.u64(total), out.u64(total), out.u64(directorySize), out.u64(directoryAt);
        out.u32(0x07064b50), out.u32(0), out.u64(recordAt), out.u32(1);
    }
    out.u32(0x06054b50), out.u16(0), out.u16(0);
    out.u16(zip64 ? 0xFFFF : static_cast<uint32_t>(total)),
        out.u16(zip64 ? 0xFFFF : static_cast<uint32_t>(total));
    out.u32(static_cast<uint32_t>(directorySize)),
        out.u32(zip64 ? 0xFFFFFFFFu : static_cast<uint32_t>(directoryAt));
    out.u16(0);
    const bool closed = std::fclose(f) == 0;
    const bool ok = !out.failed() && closed;
    if (!ok) std::filesystem::remove(path);
    return ok;
}

}  // namespace many_members_zip
