// Picture files are checked against what their headers state before they
// are decoded: a header that states more rows than the file holds, more
// than a picture may have, or content of no known format is refused with
// the reason, and whole pictures of every known format still load.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "kimage.h"
#include "kimagefile.h"
#include "tempdir.h"

namespace {

struct imagedeleter {
    void operator()(kimage* image) const { FreeImage(image); }
};
using imageptr = std::unique_ptr<kimage, imagedeleter>;

std::string Fixture(const std::string& name)
{
    return tempdir::ReadAll(std::string(ORVANE_TEST_DATA) + "/pictures/" + name);
}

void PutLittle32(std::string& bytes, size_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * i));
}

void PutLittle16(std::string& bytes, size_t at, uint32_t value)
{
    bytes[at] = static_cast<char>(value);
    bytes[at + 1] = static_cast<char>(value >> 8);
}

void PutBig(std::string& bytes, size_t at, uint32_t value, int count)
{
    for (int i = 0; i < count; ++i)
        bytes[at + i] = static_cast<char>(value >> (8 * (count - 1 - i)));
}

uint32_t Crc32Of(const std::string& bytes)
{
    uint32_t crc = ~0u;
    for (unsigned char c : bytes) {
        crc ^= c;
        for (int k = 0; k < 8; ++k)
            crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// A 40 x 30 picture as the programs write them (32-bit BMP with alpha).
std::string WrittenBmp(const tempdir& dir)
{
    imageptr image(NewImage(40, 30));
    for (size_t i = 0; i < ImagePixelCount(*image); ++i)
        image->pixels[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
    const std::string path = dir.File("written.bmp");
    EXPECT_TRUE(SaveImageBmp(*image, path.c_str()));
    return tempdir::ReadAll(path);
}

struct picturecase {
    std::string name;   // the file's name (its extension picks the reader)
    std::string bytes;
    std::string refusal;  // empty: the picture loads
};

TEST(PictureCheck, HeadersAreCheckedAgainstTheFileAndTheBoundsBeforeDecoding)
{
    tempdir dir;
    const std::string bmp = WrittenBmp(dir);
    ASSERT_GT(bmp.size(), 4800u);
    const std::string rows = " of 32 bits (" + std::to_string(bmp.size()) + " bytes with its headers), but the file holds ";
    std::string wide = bmp;
    PutLittle32(wide, 18, 65536);
    std::string huge = bmp;
    PutLittle32(huge, 18, 20000);
    PutLittle32(huge, 22, 20000);
    std::string png = Fixture("small.png");
    PutBig(png, 16, 4000, 4);  // IHDR width and height
    PutBig(png, 20, 4000, 4);
    std::string jpeg = Fixture("small.jpg");
    const size_t frame = jpeg.find("\xFF\xC0");
    ASSERT_NE(frame, std::string::npos);
    PutBig(jpeg, frame + 5, 8000, 2);  // height, then width
    PutBig(jpeg, frame + 7, 8000, 2);
    // The GIF decoder skips stray bytes and frames of a zero size, and
    // takes the first frame after them.
    const std::string gif = Fixture("small.gif");
    const size_t gifframe = gif.find(',');
    ASSERT_NE(gifframe, std::string::npos);
    std::string hugegif = gif;
    PutLittle16(hugegif, gifframe + 5, 20480);
    PutLittle16(hugegif, gifframe + 7, 18254);
    std::string hiddengif = gif;
    PutLittle16(hiddengif, gifframe + 5, 8000);
    PutLittle16(hiddengif, gifframe + 7, 8000);
    hiddengif.insert(gifframe, std::string(" ,\0\0\0\0\0\0\0\0\0", 11));
    // A frame whose LZW code size is over 12 bits is skipped the same way.
    const std::string undecodableframe(",\0\0\0\0\1\0\1\0\0\x20", 11);
    std::string undecodablegif = hugegif;
    undecodablegif.insert(gifframe, undecodableframe);
    std::string skippedgif = gif;
    skippedgif.insert(gifframe, undecodableframe);

    const std::vector<picturecase> cases = {
        {"written.bmp", bmp, ""},
        {"written.png", bmp, ""},  // BMP content under another name: SDL_image, the same check
        {"small.png", Fixture("small.png"), ""},
        {"small.jpg", Fixture("small.jpg"), ""},
        {"small.gif", Fixture("small.gif"), "it is a GIF picture, which is not read (its decoder can corrupt memory on a damaged file): save it as PNG or BMP"},
        {"damaged_header.bmp", Fixture("damaged_header.bmp"),
         "its header states 16777280 x 48 pixels, more than the 65535 a side may have"},
        {"cut.bmp", bmp.substr(0, bmp.size() - 1), "its header states 40 x 30 pixels" + rows + std::to_string(bmp.size() - 1) + " bytes"},
        {"cut.png", bmp.substr(0, 200), "its header states 40 x 30 pixels" + rows + "200 bytes"},
        {"header.bmp", bmp.substr(0, 20), "its BMP header is cut short (20 bytes)"},
        {"wide.bmp", wide, "its header states 65536 x 30 pixels, more than the 65535 a side may have"},
        {"huge.bmp", huge, "its header states 20000 x 20000 pixels, more than the 67108864 a picture may have"},
        {"huge.png", png, "its header states 4000 x 4000 pixels (64004000 bytes of rows), more than its " +
                              std::to_string(png.size()) + " bytes could hold compressed"},
        {"huge.jpg", jpeg, "its header states 8000 x 8000 pixels, more than its " + std::to_string(jpeg.size()) +
                               " bytes could hold"},
        {"huge.gif", hugegif, "its header states 20480 x 18254 pixels, more than the 67108864 a picture may have"},
        {"skipped.gif", skippedgif, "it is a GIF picture, which is not read (its decoder can corrupt memory on a damaged file): save it as PNG or BMP"},
        {"undecodable.gif", undecodablegif, "its header states 20480 x 18254 pixels, more than the 67108864 a picture may have"},
        {"hidden.png", hiddengif, "its header states 8000 x 8000 pixels, more than its " +
                                      std::to_string(hiddengif.size()) + " bytes could hold"},
        {"text.png", "not a picture at all", "it is not a BMP, PNG, JPEG or GIF picture"},
        {"empty.bmp", "", "the file is empty"},
    };
    for (const picturecase& c : cases) {
        tempdir::WriteAll(dir.File(c.name), c.bytes);
        imageptr image(LoadImageFile(dir.File(c.name).c_str()));
        EXPECT_EQ(std::string(PictureRefusal()), c.refusal) << c.name;
        EXPECT_EQ(image != nullptr, c.refusal.empty()) << c.name;
    }
}

// A damaged or cut picture that a decoder would refuse with "Error reading
// the PNG file." (its own reason going to standard error), or fill with
// grey, is refused with what is wrong with the file.
TEST(PictureCheck, DamagedAndCutPicturesAreRefusedWithTheReason)
{
    tempdir dir;
    const std::string png = Fixture("small.png");  // IHDR at byte 8, IDAT at 33, IEND at 72
    const size_t idat = png.find("IDAT") - 4;
    ASSERT_EQ(idat, 33u);
    std::string badcrc = png;
    badcrc[idat + 8 + 27] ^= 0x55;  // the first byte of IDAT's CRC
    std::string baddata = png;
    baddata[idat + 8 + 3] ^= 0x55;  // a byte of the pixel data: its CRC no longer matches
    // The data match their CRC but are no deflate stream: only the decoder can tell.
    std::string notdeflate = png;
    notdeflate[idat + 8] = 0x00;
    notdeflate[idat + 8 + 1] = 0x00;
    const std::string typed = notdeflate.substr(idat + 4, 4 + 27);
    const uint32_t crc = Crc32Of(typed);
    for (int i = 0; i < 4; ++i)
        notdeflate[idat + 8 + 27 + i] = static_cast<char>(crc >> (24 - 8 * i));
    // An ancillary chunk whose CRC is wrong is skipped by the decoder.
    std::string ancillary = png;
    ancillary.insert(idat, std::string("\0\0\0\x02tEXtab\0\0\0\0", 14));
    const std::string jpeg = Fixture("small.jpg");
    ASSERT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");

    const std::vector<picturecase> cases = {
        {"badcrc.png", badcrc, "its IDAT chunk at byte 33 fails its CRC check (IDAT: CRC error): the file is damaged"},
        {"baddata.png", baddata, "its IDAT chunk at byte 33 fails its CRC check (IDAT: CRC error): the file is damaged"},
        {"cut.png", png.substr(0, 50),
         "it ends inside its IDAT chunk at byte 33 (27 bytes of data stated, 9 in the file): the file is cut short"},
        {"noend.png", png.substr(0, 72), "it ends after 72 bytes without its IEND chunk: the file is cut short"},
        {"badtype.png", png.substr(0, 76) + std::string(1, '\0') + png.substr(77),
         "it holds no chunk at byte 72 where one should begin: the file is damaged"},
        {"notdeflate.png", notdeflate, "the decoder refused it: Error reading the PNG file."},
        {"ancillary.png", ancillary, ""},
        {"cut.jpg", jpeg.substr(0, jpeg.size() - 30),  // inside the coded data
         "it ends after " + std::to_string(jpeg.size() - 30) +
             " bytes without its end-of-picture marker (FF D9): the file is cut short"},
        {"half.jpg", jpeg.substr(0, jpeg.size() / 2),  // inside its tables
         "it ends after " + std::to_string(jpeg.size() / 2) + " bytes, before its picture data: the file is cut short"},
        {"noend.jpg", jpeg.substr(0, jpeg.size() - 2),
         "it ends after " + std::to_string(jpeg.size() - 2) +
             " bytes without its end-of-picture marker (FF D9): the file is cut short"},
        {"header.jpg", jpeg.substr(0, jpeg.find("\xFF\xC4")),
         "it ends after " + std::to_string(jpeg.find("\xFF\xC4")) + " bytes, before its picture data: the file is cut short"},
    };
    for (const picturecase& c : cases) {
        tempdir::WriteAll(dir.File(c.name), c.bytes);
        imageptr image(LoadImageFile(dir.File(c.name).c_str()));
        EXPECT_EQ(std::string(PictureRefusal()), c.refusal) << c.name;
        EXPECT_EQ(image != nullptr, c.refusal.empty()) << c.name;
    }
}

TEST(PictureCheck, OnlyRegularFilesAreRead)
{
    tempdir dir;
    ASSERT_EQ(mkfifo(dir.File("pipe.bmp").c_str(), 0600), 0);
    std::filesystem::create_directory(dir.File("folder.png"));
    struct kindcase {
        std::string path;
        std::string refusal;
    };
    const std::vector<kindcase> cases = {
        {dir.File("pipe.bmp"), "it is a FIFO (named pipe), not a regular file"},
        {dir.File("folder.png"), "it is a folder, not a regular file"},
        {"/dev/zero", "it is a character device, not a regular file"},
        {dir.File("missing.png"), ""},
    };
    for (const kindcase& c : cases) {
        EXPECT_EQ(LoadImageFile(c.path.c_str()), nullptr) << c.path;
        EXPECT_EQ(std::string(PictureRefusal()), c.refusal) << c.path;
    }
}

}  // namespace
