#include "platform/video_player.h"

#include "platform/audio_out.h"

struct VideoPlayerImpl {};

std::unique_ptr<VideoPlayer> VideoPlayer::open(const char*, AudioOut*) { return nullptr; }
VideoPlayer::VideoPlayer(std::unique_ptr<VideoPlayerImpl> impl) : impl_(std::move(impl)) {}
VideoPlayer::~VideoPlayer() = default;
int64_t VideoPlayer::length100ns() const { return -1; }
void VideoPlayer::play() {}
void VideoPlayer::pause() {}
void VideoPlayer::seekMs(int) {}
int VideoPlayer::status() const { return -1; }
int VideoPlayer::positionMs() const { return -1; }
void VideoPlayer::draw(SDL_Renderer*, const SDL_Rect&) {}
double VideoPlayer::lastAvOffsetSeconds() const { return 0.0; }
