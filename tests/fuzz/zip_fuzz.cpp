// libFuzzer target: any bytes as a zipped CD+G song's archive, read in memory as the
// player reads it. Nothing may crash or read out of bounds; an archive that is taken
// gives exactly one .cdg and one sound member, each within the size bound.
#include <cstdint>
#include <cstdlib>

#include "media/media_path.h"
#include "media/song_zip.h"

namespace {

// Small enough that a fuzzed header claiming a huge member is refused before memory is
// spent on it, as kMaxZipMemberBytes does for the player.
constexpr int64_t kFuzzMemberBytes = 1 << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ZipSong song;
    const std::string why = takeZipSong(data, size, song, kFuzzMemberBytes);
    if (why.empty()) {
        if (!isCdgName(song.graphicsName) || !isCdgSoundName(song.soundName)) std::abort();
        if (static_cast<int64_t>(song.graphics.size()) > kFuzzMemberBytes ||
            static_cast<int64_t>(song.sound.size()) > kFuzzMemberBytes) {
            std::abort();
        }
    } else if (!song.graphics.empty() || !song.sound.empty()) {
        std::abort();  // a refused archive leaves nothing behind
    }
    return 0;
}
