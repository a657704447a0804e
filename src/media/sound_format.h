// The sound device's format as the engine makes a song's sound for it: shared by the
// device (platform/audio_out.h), which reports it, and the engine, which follows it.
#pragma once

// Packed samples as the sound device takes them.
enum class SampleFormat { U8, S16, S32, F32 };

// The sound device's format and buffer, which the song's sound is made for.
struct SoundFormat {
    int freq = 48000;
    int channels = 2;
    SampleFormat format = SampleFormat::F32;
    int bufferFrames = 1024;  // one device buffer: a sample handed out is heard about two later
};
