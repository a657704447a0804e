// Owning pointers for the libraries' handles: one deleter per kind, so every object
// made by SDL, FFmpeg, FreeType or fontconfig is released by its owner's scope, in
// the order its members are declared.
#pragma once

#include <SDL.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

// ---- SDL -----------------------------------------------------------------------------

struct SdlDeleter {
    void operator()(SDL_Window* p) const { SDL_DestroyWindow(p); }
    void operator()(SDL_Renderer* p) const { SDL_DestroyRenderer(p); }
    void operator()(SDL_Texture* p) const { SDL_DestroyTexture(p); }
    void operator()(SDL_Surface* p) const { SDL_FreeSurface(p); }
    void operator()(SDL_GameController* p) const { SDL_GameControllerClose(p); }
};

template <class T>
using SdlPtr = std::unique_ptr<T, SdlDeleter>;

// ---- FFmpeg --------------------------------------------------------------------------

struct AvDeleter {
    void operator()(AVFormatContext* p) const { avformat_close_input(&p); }
    void operator()(AVCodecContext* p) const { avcodec_free_context(&p); }
    void operator()(AVPacket* p) const { av_packet_free(&p); }
    void operator()(AVFrame* p) const { av_frame_free(&p); }
    void operator()(SwrContext* p) const { swr_free(&p); }
    void operator()(SwsContext* p) const { sws_freeContext(p); }
};

using FormatPtr = std::unique_ptr<AVFormatContext, AvDeleter>;
using CodecPtr = std::unique_ptr<AVCodecContext, AvDeleter>;
using PacketPtr = std::unique_ptr<AVPacket, AvDeleter>;
using FramePtr = std::unique_ptr<AVFrame, AvDeleter>;
using SwrPtr = std::unique_ptr<SwrContext, AvDeleter>;
using SwsPtr = std::unique_ptr<SwsContext, AvDeleter>;

// ---- FreeType and fontconfig ---------------------------------------------------------

struct FontDeleter {
    void operator()(FT_Library p) const { FT_Done_FreeType(p); }
    void operator()(FT_Face p) const { FT_Done_Face(p); }
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};

// FT_Library and FT_Face are pointer typedefs: the pointee types are named here.
using FtLibraryPtr = std::unique_ptr<FT_LibraryRec_, FontDeleter>;
using FtFacePtr = std::unique_ptr<FT_FaceRec_, FontDeleter>;
using FcPatternPtr = std::unique_ptr<FcPattern, FontDeleter>;
