#pragma once
// ksprite: the engine's image item, an RGBA picture that lives in memory
// as pixels (the kimage record), in OpenGL as a texture, or in both.
//
// This header holds the picture side: allocation, copies, fill, mirrors,
// translucency, composing one sprite into another, colour transforms,
// surfaces, picture files and text. Pixel work is done by free kernels
// over the plain record (kimageops.h, kimageblend.h, kimagesurface.h,
// kimagefile.h). The texture side reaches OpenGL only through the texture
// hooks (ktexturehooks.h), so everything here works with no display.
//
// "Needs pixels": an operation that needs the pixels of a sprite whose
// picture lives only in its texture first reads the texture back, keeping
// it. Without an image, or with neither pixels nor texture, it does
// nothing (or gives null or false).
#include <cstdint>

#include "kimage.h"
#include "kitem.h"
#include "kpixel.h"
#include "kstring.h"
#include "rect2r.h"
#include "vect2r.h"
#include "vect3r.h"

struct SDL_Surface;
struct _TTF_Font;
struct charpos;
class ksprite;
class textureshader;

// The optional colour transform of a draw: applied to a copy of the
// picture before it is shown.
struct kcolourtransform {
    uint8_t scalealpha = 0;        // 1: scale every alpha by alphafactor / 255
    uint8_t alphafactor = 255;
    uint8_t usepattern = 0;        // 1: replace alphas from pattern
    const uint8_t* pattern = nullptr;  // patternwidth x patternheight alphas, row after row
    uint16_t patternwidth = 0;
    uint16_t patternheight = 0;
    uint8_t usestamp = 0;          // 1: compose stamp over the picture as a tiling
    ksprite* stamp = nullptr;
};

// loadinformations marks set by the picture operations.
namespace kspriteload {
constexpr uint8_t Copied = 0x08;   // made by copying another sprite
constexpr uint8_t Changed = 0x80;  // picture changed since loading: store it again
}  // namespace kspriteload

class ksprite : public kitem {
public:
    static constexpr uint32_t kTypeCode = 6;

    kimage* image = nullptr;  // owned; null while the sprite has no picture
    uint8_t translucent = 0;  // 1 when some alpha is neither 0 nor 255

    // Item factory: an empty sprite with the given id.
    static kitem* Create(uint32_t itemid);

    explicit ksprite(uint32_t itemid = 0);
    // A copy of the source's picture, cut to the crop rectangle (clipped to
    // the picture; null: the whole picture). It takes the source's id and
    // translucent flag, gets loadinformations 0x08, no parent, refcount 0,
    // no texture and dirty set. A texture-only source is read back for the
    // copy and then drops the read pixels again.
    ksprite(ksprite& source, const rect2r* crop);
    ~ksprite() override;

    // Deep copy of the whole picture of another sprite, taking its id and
    // setting loadinformations 0x08. Assigning a sprite to itself does nothing.
    void Assign(ksprite& source);

    // kitem
    float Radius() const override;     // 0 for every sprite
    vect2r GetSize() const override;   // (width, height), (0, 0) without an image

    // Renders text with a TrueType font (see ksprite_text.cpp). Lines are
    // split at new lines unless singleline; spacing != 0 or perglyph lays
    // the glyphs out one by one with spacing extra pixels between them;
    // linespacing -1 stacks lines by the font's line skip, otherwise by the
    // font height plus linespacing. A layout, when given, receives the
    // lines, glyph counts, glyph rectangles and line skip. An empty text
    // removes the picture.
    virtual void RenderText(const kstring& text, _TTF_Font* font, const kcolour& colour, charpos* layout,
                            int32_t spacing, bool singleline, int32_t linespacing, bool perglyph);
    // Frees the old picture; takes the record over, or with copy makes a
    // new record with a copy of its pixels. Null, a zero size or (with
    // copy) a record without pixels leaves the sprite without a picture,
    // and a record that was passed is then neither taken nor freed.
    virtual void SetImage(kimage* newimage, bool copy);
    // Makes a picture of that size with cleared pixels. The current size
    // keeps the current pixels (and gives cleared ones to a texture-only
    // picture); a zero size removes the picture. translucent 0, dirty 1.
    virtual void Allocate(uint16_t width, uint16_t height);
    // Writes a 32-bit BMP with alpha; true only when the file was written.
    virtual bool SaveBmp(const kstring& name);
    // Replaces the picture with a picture file: exactly ".bmp" through
    // SDL's BMP reader, every other name through SDL_image. True when the
    // sprite has a picture afterwards.
    virtual bool LoadImage(const kstring& name);
    virtual void Fill(uint8_t r, uint8_t g, uint8_t b, uint8_t a);
    // Composes this sprite's source rectangle into the target at position,
    // whose y counts upward from the target's bottom row (see BlendImage).
    virtual void Blend(const rect2r* source, const vect2r& position, ksprite* target, bool blend);
    // Applies a colour transform, in place or to a new copy (returned; the
    // caller owns it). Null when the sprite has no pixels.
    virtual ksprite* TransformColours(const kcolourtransform& transform, bool inplace);
    // A new opaque grey sprite with level 255 - alpha (no id, no parent,
    // loadinformations 0); the caller owns it. Null without pixels.
    virtual ksprite* MakeAlphaMask();
    // Composes a region of this sprite over the target (see BlendImageRegion).
    virtual void BlendRegionOnto(ksprite* target, const rect2r* source, const rect2r* targetrect);
    // Copies the source rectangle onto the target parallelogram with corner
    // p0 and edges p1 - p0 and p2 - p0, unblended.
    virtual void CopyToParallelogram(ksprite* target, int32_t x0, int32_t y0, int32_t width, int32_t height,
                                     const vect2r& p0, const vect2r& p1, const vect2r& p2);
    // Texture side, through the texture hooks: nothing happens without them.
    virtual void UploadTexture(uint8_t keep);
    virtual void DownloadTexture(uint8_t keep);
    virtual void SetDirty(uint8_t dirty);  // only when there is an image
    virtual uint8_t IsDirty() const;       // 0 without an image
    // Drawing as textured quads (see ksprite_draw.cpp and ktexturedraw.h).
    // Source rectangles are in picture pixels, y downward; null means the
    // whole picture. A null shader means the engine's static textureshader.
    // Without a transform a dirty picture is uploaded first; with one, a
    // transformed copy of the region is drawn and the sprite is unchanged.
    virtual void DrawQuad(const rect2r* source, const vect3r v[4], const kcolourtransform* transform,
                          textureshader* drawshader);
    // The quad with bottom-left corner at `corner` and edges e1 (default
    // (source width, 0)) and e2 (default (0, source height)), all at corner.z.
    virtual void DrawAt(const rect2r* source, const vect3r& corner, const vect2r* edge1, const vect2r* edge2,
                        const kcolourtransform* transform, textureshader* drawshader);
    // count quads with the shader's texture coordinates; does not upload.
    virtual void DrawQuadList(const vect3r* vertices, uint16_t count, const kcolourtransform* transform,
                              textureshader* drawshader);
    // Mirror the pixels in memory; a texture-only sprite is left as it is.
    // Neither sets dirty.
    virtual void MirrorHorizontal();
    virtual void MirrorVertical();
    // Whether some alpha is neither 0 nor 255; translucent is not changed.
    virtual bool ScanTranslucency();
    virtual uint8_t IsTranslucent() const;
    virtual void SetTranslucent(uint8_t value);
    // The texture name, -1 without an image; the texture size when asked.
    virtual int32_t TextureInfo(int16_t* texwidth, int16_t* texheight) const;
    // With direct and no rectangle, copies the rows of a 32-bit surface in
    // the engine's layout as raw words; any other surface or request is
    // converted by SetFromSurfaceRect. The surface is freed unless keep.
    virtual void SetFromSurface(SDL_Surface* surface, const rect2r* rect, bool direct, bool keep);
    // A new 32-bit surface in the engine's layout holding the pixels; the
    // caller frees it. Null without pixels.
    virtual SDL_Surface* MakeSurface();
    // Converts the clipped rectangle of a surface of any 1- to 4-byte
    // format; a null surface removes the picture. Freed unless keep.
    virtual void SetFromSurfaceRect(SDL_Surface* surface, bool keep, const rect2r* rect);

    // Stored form (ksprite_store.cpp). The record is always binary: id,
    // u16 width, u16 height, the alpha flags of AnalyseAlpha, the common
    // alpha (0x01), the u32 key colour (0x04), the transparency mask (0x08)
    // and the pixel bytes. Store returns the record size (id included);
    // Read reads from the width on and returns the bytes it read, or -1 when
    // the record is cut short or does not fit the bytes available; the
    // sprite is then unchanged. (A container reading a sprite among its
    // children takes 0 for a record of no bytes and would read on.)
    int32_t Store(kstream& stream, uint8_t flags) const override;
    int32_t Read(kstream& stream, int32_t available, uint8_t flags) override;
    // Alpha flags of the picture (0 without pixels); see ksprite_store.cpp.
    uint8_t AnalyseAlpha(uint32_t* key, uint8_t* alpha);
    // The item record in a file of its own; false when the file cannot be
    // written whole, or is missing, short or malformed (then the sprite is
    // unchanged and no file is created).
    bool SaveFile(const kstring& name);
    bool LoadFile(const kstring& name);

    // The picture with its pixels in memory (reading a texture-only picture
    // back first), or null when there are none.
    kimage* PixelImage();

protected:
    // Replaces the picture by a new record (or none), freeing the old one.
    void ReplaceImage(kimage* newimage);
};

// Clips a rectangle to a W x H picture: null gives (0, 0, W, H); a negative
// position shortens the size by the part outside and becomes 0; the size
// is then cut so that position + size <= W (or H), never below 0.
rect2r ClipRect(const rect2r* rect, int width, int height);

// The rectangle in whole pixels (positions truncated toward zero).
kpixelrect ToPixelRect(const rect2r& rect);

// A new sprite of the same size whose pixels p are BlendOver(colour, p with
// R, G, B inverted): the colour's R, G, B (or, without a colour, those of
// the sprite's first pixel) at the given alpha. Null without pixels; the
// caller owns the result.
ksprite* MakeRecolouredCopy(const kcolour* colour, ksprite& sprite, uint8_t alpha);

// Builds a font atlas picture from rows of text (one atlas line per text
// line): each glyph's ink box is cut from its own blended rendering and
// packed left to right, lines stacked from the top. Fills the layout's
// line count, glyph counts, atlas rectangles and metrics and the font's
// line skip, ascent, descent and height, stores the mean positive glyph
// width, and gives the atlas the picture (translucent set). With an alpha,
// returns MakeRecolouredCopy(no colour, atlas, alpha); otherwise null.
ksprite* RenderGlyphRows(const kstring& text, _TTF_Font* font, charpos& layout, ksprite& atlas,
                         float& averagewidth, const kcolour& colour, const uint8_t* alpha);
