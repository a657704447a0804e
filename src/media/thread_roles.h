// Every thread the engine and the checker start, by its role: the name the OS shows
// for it (top -H, /proc/<pid>/task/*/comm, a debugger) and its nice level, all in this
// one table, taken on by the thread itself as it starts. Each has an owner whose
// destructor ends it: a song's threads SongThreads (song_threads.h), break music's its
// own SongThreads (break_music.h), the checker's survey pool JoinedThreads (below), the
// row helpers RowWorkers and the device search AudioOut (src/platform).
#pragma once

#include <cstddef>
#include <functional>
#include <thread>
#include <vector>

// The kernel keeps no more of a thread's name.
constexpr std::size_t kMaxThreadNameLength = 15;

struct ThreadRole {
    const char* osName;
    int nice;  // the nice level the thread lowers itself to; 0 keeps its starter's

    // A name too long for the kernel does not compile.
    consteval ThreadRole(const char* name, int niceLevel) : osName(name), nice(niceLevel) {
        std::size_t n = 0;
        while (name[n] != '\0') ++n;
        if (n == 0 || n > kMaxThreadNameLength) throw "a thread's OS name holds 1 to 15 characters";
    }
};

// The nice level of the picture's work: the open (a video's decoder makes its own
// threads there, and they inherit it, its name too) and the picture decoder. Below
// the frame loop and the sound, so that their bursts never hold up a frame or a
// buffer; they still get every core nothing else wants.
constexpr int kPictureNice = 5;
// The loudness measurement only ever takes time the frame loop and the playing song's
// decoders leave over.
constexpr int kMeasureNice = 10;
// Break music's reader and meter run below the frame loop and the songs' sound.
constexpr int kBreakMusicNice = 10;

namespace thread_roles {
// A song's threads (SongThreads).
inline constexpr ThreadRole kOpen{"song open", kPictureNice};
inline constexpr ThreadRole kReader{"song reader", 0};
inline constexpr ThreadRole kPictureReader{"picture reader", 0};  // a CD+G song's graphics
inline constexpr ThreadRole kPictureDecoder{"picture decoder", kPictureNice};
inline constexpr ThreadRole kSoundDecoder{"sound decoder", 0};
inline constexpr ThreadRole kLoudnessMeter{"loudness meter", kMeasureNice};
inline constexpr ThreadRole kShifterBuilder{"shifter builder", 0};
inline constexpr ThreadRole kLyrics{"lyrics", 0};
inline constexpr ThreadRole kProbe{"video probe", 0};
// Break music's (BreakMusic, for the evening).
inline constexpr ThreadRole kBreakMusicReader{"break music", kBreakMusicNice};
inline constexpr ThreadRole kBreakMusicMeter{"break meter", kBreakMusicNice};
// The checker's workers, each surveying songs until none is left.
inline constexpr ThreadRole kSurvey{"video survey", 0};
// The platform's: the software canvas's row helpers (RowWorkers, for the evening) and
// the search for a sound device (AudioOut, joined on the main thread).
inline constexpr ThreadRole kRowHelper{"row helper", 0};
inline constexpr ThreadRole kDeviceSearch{"sound search", 0};
}  // namespace thread_roles

// The calling thread takes on role: its OS name and its nice level (a thread's own on
// Linux).
void enterThreadRole(const ThreadRole& role);
// The same for a thread of no role in the table: named osName cut to
// kMaxThreadNameLength characters, its nice level kept.
void nameThisThread(const char* osName);

// Threads joined by their owner's destructor, or earlier with joinAll (the checker's
// survey pool, the software canvas's row helpers, the search for a sound device).
// Started and ended on one thread.
class JoinedThreads {
public:
    JoinedThreads() = default;
    ~JoinedThreads();  // joins every thread, in the order started
    JoinedThreads(const JoinedThreads&) = delete;
    JoinedThreads& operator=(const JoinedThreads&) = delete;

    // Runs work on a thread of its own in role.
    void start(const ThreadRole& role, std::function<void()> work);
    // Waits for every thread started; none is left afterwards.
    void joinAll();
    bool empty() const { return threads_.empty(); }
    int size() const { return static_cast<int>(threads_.size()); }

private:
    std::vector<std::thread> threads_;
};
