/*
 * Lets FFmpeg read a byte vector through its I/O callbacks: the context hands each callback the
 * MemoryInput, whose pos is the one cursor that reads and seeks share. Format probing works on a
 * copy of the start and leaves that cursor alone.
 */
#include "media/memory_input.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/mem.h>
}

#include <algorithm>
#include <cstring>

namespace {

// FFmpeg's read buffer over the bytes.
constexpr int kBufferBytes = 64 * 1024;
// The format is found from at most this much of the start, as FFmpeg's own probe reads.
constexpr size_t kProbeBytes = 1 << 20;

int readMemory(void* opaque, uint8_t* buf, int size) {
    auto* in = static_cast<MemoryInput*>(opaque);
    const int64_t left = static_cast<int64_t>(in->bytes->size()) - in->pos;
    // The end must be reported as AVERROR_EOF, not 0. With 100 bytes and pos 90, a 64-byte request
    // gives 10, and the next call ends here.
    if (left <= 0) return AVERROR_EOF;
    const int n = static_cast<int>(std::min<int64_t>(left, size));
    std::memcpy(buf, in->bytes->data() + in->pos, static_cast<size_t>(n));
    in->pos += n;
    return n;
}

int64_t seekMemory(void* opaque, int64_t offset, int whence) {
    auto* in = static_cast<MemoryInput*>(opaque);
    const auto size = static_cast<int64_t>(in->bytes->size());
    // A size query only asks for the length, so pos stays put.
    if (whence & AVSEEK_SIZE) return size;
    int64_t to = offset;
    switch (whence & ~AVSEEK_FORCE) {
        case SEEK_SET:
            break;
        case SEEK_CUR:
            to += in->pos;
            break;
        case SEEK_END:
            to += size;
            break;
        default:
            return AVERROR(EINVAL);
    }
    // Seeking exactly to size is allowed; the next read then reports the end.
    if (to < 0 || to > size) return AVERROR(EINVAL);
    in->pos = to;
    return to;
}

}  // namespace

MemoryInput::~MemoryInput() {
    // Freed through pb because FFmpeg may have replaced the buffer first allocated, and
    // avio_context_free leaves it to the caller.
    if (pb) av_freep(&pb->buffer);
    avio_context_free(&pb);
}

std::shared_ptr<MemoryInput> memoryInput(std::shared_ptr<const std::vector<uint8_t>> bytes) {
    if (!bytes) return nullptr;
    auto in = std::make_shared<MemoryInput>();
    in->bytes = std::move(bytes);
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferBytes));
    if (!buffer) return nullptr;
    // The context keeps this raw pointer, so the MemoryInput must stay at its address while pb is
    // in use.
    in->pb = avio_alloc_context(buffer, kBufferBytes, 0, in.get(), &readMemory, nullptr, &seekMemory);
    if (!in->pb) {
        av_free(buffer);
        return nullptr;
    }
    return in;
}

const AVInputFormat* memoryFormat(const MemoryInput& input) {
    const size_t n = std::min(input.bytes->size(), kProbeBytes);
    std::vector<uint8_t> padded(n + AVPROBE_PADDING_SIZE, 0);  // FFmpeg's probes read past the end
    if (n > 0) std::memcpy(padded.data(), input.bytes->data(), n);
    AVProbeData pd{};
    pd.filename = "";
    pd.buf = padded.data();
    pd.buf_size = static_cast<int>(n);
    return av_probe_input_format(&pd, 1);
}
