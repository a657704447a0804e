// Owning pointers for FreeType's and fontconfig's objects.
#pragma once

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <memory>

struct FontDeleter {
    void operator()(FT_Library p) const { FT_Done_FreeType(p); }
    void operator()(FT_Face p) const { FT_Done_Face(p); }
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};

// FT_Library and FT_Face are pointer typedefs: the pointee types are named here.
using FtLibraryPtr = std::unique_ptr<FT_LibraryRec_, FontDeleter>;
using FtFacePtr = std::unique_ptr<FT_FaceRec_, FontDeleter>;
using FcPatternPtr = std::unique_ptr<FcPattern, FontDeleter>;
