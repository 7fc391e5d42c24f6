#include "kcamera.h"

#include <gtest/gtest.h>

#include <vector>

#include "kstream.h"
#include "kwindow.h"
#include "recordfile.h"

namespace {

void MakeOrthoCamera(kcamera& camera) {
    kmatrix::MakeOrtho(camera.projection, &camera.inverseprojection, 0, 640, 0, 480, 0, 300);
    camera.UpdateProducts();
}

TEST(KCamera, RecordRoundTripsAndDepthFollowsTheProjection) {
    recordfile file;
    kcamera stored;
    kmatrix::MakeOrtho(stored.projection, &stored.inverseprojection, 0, 640, 0, 480, 0, 300);
    EXPECT_EQ(file.Store(stored, kstoreflags::Binary), 4 * (4 + 16 * 4));
    const std::vector<uint8_t> bytes = file.Bytes();
    kstream in;
    ASSERT_TRUE(file.OpenWith(in, bytes));
    kcamera read;
    EXPECT_EQ(read.Read(in, static_cast<int32_t>(bytes.size()), kstoreflags::Binary), 272);
    for (uint32_t i = 0; i < 16; i++) EXPECT_EQ(read.projection.Element(i), stored.projection.Element(i)) << i;
    // The products are rebuilt: a point's depth is its projected z.
    const kmatrix p = kcamera::Project(vect3r{10, 20, 150}, read);
    EXPECT_FLOAT_EQ(p.At(0, 0), 2.0f * 10 / 640 - 1);
    EXPECT_FLOAT_EQ(p.At(2, 0), -2.0f * 150 / 300 - 1);
}

TEST(KCamera, ReadRefusesShortOrNonSquareRecordsAndKeepsTheCamera) {
    recordfile file;
    kcamera source;
    source.view = kmatrix(3, 3, 1);  // stored as a 3 x 3 record
    file.Store(source, kstoreflags::Binary);
    const std::vector<uint8_t> nonsquare = file.Bytes();
    {
        kcamera camera;
        MakeOrthoCamera(camera);
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, nonsquare));
        EXPECT_EQ(camera.Read(in, static_cast<int32_t>(nonsquare.size()), kstoreflags::Binary), -1);
        EXPECT_FLOAT_EQ(camera.projection.At(0, 0), 2.0f / 640);
    }
    kcamera whole;
    MakeOrthoCamera(whole);
    file.Store(whole, kstoreflags::Binary);
    const std::vector<uint8_t> bytes = file.Bytes();
    for (size_t cut : {size_t{0}, size_t{3}, size_t{68}, bytes.size() - 1}) {
        kcamera camera;
        kstream in;
        ASSERT_TRUE(file.OpenWith(in, std::vector<uint8_t>(bytes.begin(), bytes.begin() + cut)));
        EXPECT_EQ(camera.Read(in, static_cast<int32_t>(cut), kstoreflags::Binary), -1) << cut;
        EXPECT_FLOAT_EQ(camera.projection.At(0, 0), 1.0f) << cut;
    }
}

}  // namespace

// The programs' and the drawing tests' camera: window pixel (x, y), y up
// from the lower left, is world (x, y); world z 150 is the near plane and
// z -150 the far one. A window of no size gives no camera.
TEST(KCamera, PixelCameraMapsWindowPixelsToWorldUnits) {
    kwindow window;
    window.rect = rect2r{0, 0, 640, 480};
    kcamera camera;
    ASSERT_TRUE(MakePixelCamera(camera, window));
    EXPECT_EQ(camera.window, &window);
    const struct {
        vect3r world;
        float x, y, depth;  // clip coordinates
    } cases[] = {
        {{0, 0, 150}, -1, -1, -1},
        {{640, 480, -150}, 1, 1, 1},
        {{320, 120, 0}, 0, -0.5f, 0},
    };
    for (const auto& c : cases) {
        const kmatrix p = kcamera::Project(c.world, camera);
        EXPECT_FLOAT_EQ(p.At(0, 0), c.x) << c.world.x;
        EXPECT_FLOAT_EQ(p.At(1, 0), c.y) << c.world.y;
        EXPECT_FLOAT_EQ(p.At(2, 0), c.depth) << c.world.z;
    }
    window.rect = rect2r{0, 0, 0, 480};
    EXPECT_FALSE(MakePixelCamera(camera, window));
}
