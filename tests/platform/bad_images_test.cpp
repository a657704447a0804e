// Image files that are missing, empty, cut short, damaged, not PNG at all, or far too
// large, loaded through the real SDL platform (offscreen) as images and as masks. A
// load gives a negative handle or a usable one; drawing with either and then drawing
// something else works as before.
#include <SDL.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "platform/canvas_param.h"
#include "platform/draw/canvas.h"
#include "platform/png_image.h"
#include "platform/sdl_platform.h"
#include "platform/test_media.h"

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

void writeAll(const fs::path& path, const Bytes& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// ---- PNG bytes by hand ---------------------------------------------------------------

uint32_t crc32(const uint8_t* p, size_t n) {
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; i++) {
        c ^= p[i];
        for (int k = 0; k < 8; k++) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return c ^ 0xFFFFFFFFu;
}

void putBe32(Bytes& b, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) b.push_back(uint8_t(v >> shift));
}

void putChunk(Bytes& png, const char type[4], const Bytes& data) {
    putBe32(png, uint32_t(data.size()));
    Bytes typed(type, type + 4);
    typed.insert(typed.end(), data.begin(), data.end());
    png.insert(png.end(), typed.begin(), typed.end());
    putBe32(png, crc32(typed.data(), typed.size()));
}

const Bytes kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// A well-formed PNG whose header claims width x height (8-bit RGB) but whose pixel data
// is a few bytes: only the header decides whether the loader takes it on.
Bytes claimedSizePng(uint32_t width, uint32_t height) {
    Bytes png = kSignature;
    Bytes ihdr;
    putBe32(ihdr, width);
    putBe32(ihdr, height);
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    putChunk(png, "IHDR", ihdr);
    putChunk(png, "IDAT", Bytes{0x78, 0x9C, 0x63, 0x00, 0x00, 0x00, 0x01, 0x00, 0x01});
    putChunk(png, "IEND", Bytes{});
    return png;
}

// A real 64 x 64 picture of noise (so its pixel data does not compress away), as bytes.
Bytes noisePng() {
    std::mt19937 rng(7);
    std::vector<uint32_t> argb(64 * 64);
    for (uint32_t& p : argb) p = 0xFF000000u | (rng() & 0xFFFFFFu);
    const fs::path path = testMediaDir("bad-images") / ("noise-" + std::to_string(::getpid()) + ".png");
    EXPECT_TRUE(pngWriteArgb(path.c_str(), 64, 64, argb.data()));
    Bytes bytes = readFileBytes<uint8_t>(path);
    fs::remove(path);
    return bytes;
}

// Offset of the first IDAT chunk's data, 0 when there is none.
size_t idatData(const Bytes& png, size_t* length) {
    for (size_t at = 8; at + 12 <= png.size();) {
        const uint32_t n =
            uint32_t(png[at]) << 24 | uint32_t(png[at + 1]) << 16 | uint32_t(png[at + 2]) << 8 | png[at + 3];
        if (std::equal(png.begin() + long(at) + 4, png.begin() + long(at) + 8, "IDAT")) {
            *length = n;
            return at + 8;
        }
        at += 12 + n;
    }
    return 0;
}

// The compressed pixels garbled in their middle; with fixCrc the chunk's checksum is
// made right again, so the damage is only found while inflating the rows.
Bytes damagedPng(bool fixCrc) {
    Bytes png = noisePng();
    size_t length = 0;
    const size_t data = idatData(png, &length);
    EXPECT_GT(data, 0u);
    if (data == 0) return png;
    for (size_t i = length / 3; i < length / 3 + 64 && i < length; i++) png[data + i] ^= 0x5A;
    if (fixCrc) {
        const uint32_t crc = crc32(&png[data - 4], length + 4);
        for (int k = 0; k < 4; k++) png[data + length + size_t(k)] = uint8_t(crc >> (24 - 8 * k));
    }
    return png;
}

Bytes head(Bytes bytes, double share) {
    bytes.resize(size_t(double(bytes.size()) * share));
    return bytes;
}

// An 8000 x 8000 red picture made once per run by the ffmpeg program (a 200 KB file).
fs::path hugePng() {
    const fs::path path = testMediaDir("bad-images") / "huge-8000.png";
    return makeClip(path, "-f lavfi -i color=c=red:s=8000x8000,format=rgb24 -frames:v 1") ? path : fs::path();
}

// ---- Cases ------------------------------------------------------------------------------

struct BadImage {
    const char* name;
    Bytes (*bytes)();  // the file's contents; null for a path with no file
    bool loads;        // a usable handle (else a negative one)
};

const BadImage kCases[] = {
    {"Missing", nullptr, false},
    {"ZeroBytes", [] { return Bytes{}; }, false},
    {"SignatureOnly", [] { return kSignature; }, false},
    {"CutInThePixels", [] { return head(noisePng(), 0.5); }, false},
    {"CutAfterTheHeader", [] { return head(noisePng(), 0.05); }, false},
    {"DamagedChecksum", [] { return damagedPng(false); }, false},
    {"DamagedPixelData", [] { return damagedPng(true); }, false},
    {"TextNamedPng",
     [] { return Bytes{'G', 'I', 'F', '8', '9', 'a', ' ', 'n', 'o', 't', ' ', 'a', ' ', 'P', 'N', 'G'}; },
     false},
    // Headers that would cost gigabytes are refused before any pixel is read.
    {"ClaimsTooManyPixels", [] { return claimedSizePng(16384, 16384); }, false},
    {"ClaimsTooWide", [] { return claimedSizePng(20000, 1); }, false},
    {"ClaimsZeroWidth", [] { return claimedSizePng(0, 16); }, false},
};

void PrintTo(const BadImage& c, std::ostream* os) {
    *os << c.name;
}

class BadImageTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform_ = std::make_unique<SdlPlatform>(SdlPlatformOptions{false, false});
        ASSERT_EQ(platform_->init(), 0) << SDL_GetError();
    }
    void TearDown() override { platform_.reset(); }

    // Draws with image and mask in every way there is, then a box; the box must show
    // and whatever the handles drew must be what they should.
    void drawWithAndThenABox(int image, int mask) {
        SdlPlatform& p = *platform_;
        ASSERT_EQ(p.clearScreen(), 0);
        p.drawImage(0, 0, image, true);
        p.drawImageStretched(0, 0, 320, 240, image, false);
        p.drawImageRotated(480, 360, 0, 0, 0.01, 0.5, image, true);
        p.setBlendMode(BlendAlpha, 128);
        p.drawImageStretched(320, 0, 640, 240, image, false);
        p.setBlendMode(BlendNone, 0);
        p.createMaskScreen();
        p.drawMask(0, 0, mask);
        p.drawImageStretched(0, 240, 320, 480, image, true);
        p.deleteMaskScreen();
        p.drawFilledBox(600, 440, 630, 470, Color{12, 34, 210});
        const uint32_t box = p.canvas()->pixel(615, 455);
        EXPECT_EQ(box, 0xFF0C22D2u) << "a box drawn afterwards";
        EXPECT_EQ(p.present(), 0);
    }

    std::unique_ptr<SdlPlatform> platform_;
};

class EachBadImage : public BadImageTest, public ::testing::WithParamInterface<BadImage> {};

TEST_P(EachBadImage, LoadsAsImageAndMaskGiveNegativeHandlesAndDrawingGoesOn) {
    const BadImage& c = GetParam();
    const fs::path path =
        testMediaDir("bad-images") / (std::string(c.name) + "-" + std::to_string(::getpid()) + ".png");
    fs::remove(path);
    if (c.bytes) writeAll(path, c.bytes());

    const int image = platform_->loadImage(path.c_str());
    const int mask = platform_->loadMask(path.c_str());
    EXPECT_LT(image, 0);
    EXPECT_LT(mask, 0);
    drawWithAndThenABox(image, mask);
    // Nothing was drawn where the images would have gone.
    for (const auto& [x, y] :
         {std::pair{0, 0}, std::pair{160, 120}, std::pair{480, 120}, std::pair{160, 360}}) {
        EXPECT_EQ(platform_->canvas()->pixel(x, y), 0xFF000000u) << x << "," << y;
    }
    // A good picture loaded after the failures still works.
    const std::vector<uint32_t> white(4, 0xFFFFFFFFu);
    const fs::path good = testMediaDir("bad-images") / ("good-" + std::to_string(::getpid()) + ".png");
    ASSERT_TRUE(pngWriteArgb(good.c_str(), 2, 2, white.data()));
    const int goodImage = platform_->loadImage(good.c_str());
    ASSERT_GE(goodImage, 0);
    platform_->drawImageStretched(100, 100, 110, 110, goodImage, false);
    EXPECT_EQ(platform_->canvas()->pixel(105, 105), 0xFFFFFFFFu);
    fs::remove(path);
    fs::remove(good);
}

INSTANTIATE_TEST_SUITE_P(Files, EachBadImage, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<BadImage>& info) { return info.param.name; });

// On both canvases: the GPU canvas holds the picture as a texture.
class HugePictureOn : public BadImageTest, public ::testing::WithParamInterface<const char*> {
protected:
    void SetUp() override {
        const ForcedCanvas forced(GetParam());
        BadImageTest::SetUp();
    }
};

INSTANTIATE_TEST_SUITE_P(Canvases, HugePictureOn, ::testing::ValuesIn(kCanvases), canvasName);

TEST_P(HugePictureOn, LoadsAndDrawsScaledDown) {
    const fs::path path = hugePng();
    ASSERT_FALSE(path.empty()) << "ffmpeg could not make the 8000 x 8000 picture";
    const int image = platform_->loadImage(path.c_str());
    const int mask = platform_->loadMask(path.c_str());
    ASSERT_GE(image, 0);
    ASSERT_GE(mask, 0);
    drawWithAndThenABox(image, mask);
    // Its top-left corner drawn as it is, the whole of it stretched into a quarter of the
    // screen, and through a mask whose blue (0 in red) blocks nothing.
    for (const auto& [x, y] : {std::pair{639, 0}, std::pair{160, 120}, std::pair{160, 360}}) {
        const uint32_t p = platform_->canvas()->pixel(x, y);
        EXPECT_TRUE(red(p) >= 250 && green(p) <= 5 && blue(p) <= 5) << x << "," << y << ": " << std::hex << p;
    }
}

}  // namespace
