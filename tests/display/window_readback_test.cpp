// The display test set-up itself: a window opens with a GL context, and
// what is drawn can be read back before the swap.
#include "glwindow.h"

TEST_F(glwindowtest, ClearedBufferReadsBackThroughGlReadPixels)
{
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glScissor(0, 0, 10, 5);
    glEnable(GL_SCISSOR_TEST);
    glClearColor(0.0f, 0.0f, 1.0f, 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    glDisable(GL_SCISSOR_TEST);

    // Bottom-left corner is blue (rows count from the bottom), the rest red.
    EXPECT_EQ(ReadPixel(0, 0), (rgba{0, 0, 255, 255}));
    EXPECT_EQ(ReadPixel(9, 4), (rgba{0, 0, 255, 255}));
    EXPECT_EQ(ReadPixel(10, 4), (rgba{255, 0, 0, 255}));
    EXPECT_EQ(ReadPixel(kWidth - 1, kHeight - 1), (rgba{255, 0, 0, 255}));
    EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
}
