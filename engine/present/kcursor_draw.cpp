// kcursor: drawing the slider from the cells of its skin table (its own or
// the engine's default one): end caps and track, the thumb's caps and
// middle, and the grip.
#include <algorithm>

#include "kcursor.h"
#include "kguiquadimg.h"
#include "ksprite.h"

namespace {

// Draws skin pieces in slider coordinates: `along` runs the slider's
// length, `across` its thickness. Cells are laid out for a horizontal
// slider; a vertical slider turns each one a quarter turn anticlockwise,
// so the cell's width runs up the slider and its height leftward from the
// far side of the piece.
struct piecedrawer {
    ksprite& picture;
    const kskintable& table;
    vect3r origin;
    bool horizontal;

    // Cell `index` of `group` from along0 over the signed length `length`
    // (negative: mirrored), across from across0 for the cell's height.
    void Draw(int group, int index, float along0, float length, float across0) const
    {
        const rect2r& cell = table.cells[group][index];
        const float h = cell.height;
        if (horizontal) {
            const vect3r corner{origin.x + along0, origin.y + across0, origin.z};
            const vect2r e1{length, 0.0f};
            const vect2r e2{0.0f, h};
            picture.DrawAt(&cell, corner, &e1, &e2, nullptr, nullptr);
        } else {
            const vect3r corner{origin.x + across0 + h, origin.y + along0, origin.z};
            const vect2r e1{0.0f, length};
            const vect2r e2{-h, 0.0f};
            picture.DrawAt(&cell, corner, &e1, &e2, nullptr, nullptr);
        }
    }
};

}  // namespace

void kcursor::Draw(uint8_t pass)
{
    if (!hasskin || !enabled)
        return;
    const kskintable* table = &Table();
    if (!table->sprite)
        return;
    ksprite& picture = *table->sprite;
    // A see-through skin waits for the depth-sorted pass.
    if (picture.translucent && !(pass & 1))
        return;
    const piecedrawer pieces{picture, *table, absposition, orientation == kHorizontal};
    const float length = Length();

    const int k = TrackCell();
    const float w0 = table->cells[0][k].width;
    pieces.Draw(0, k, 0.0f, w0, 0.0f);
    pieces.Draw(1, k, w0, length - 2.0f * w0, 0.0f);
    pieces.Draw(0, k, length, -w0, 0.0f);

    // A hidden thumb is drawn too, from the cells its index gives it (the
    // inactive ones while focused).
    const int e = ThumbCell();
    const float wc = table->cells[2][e].width;
    const float t0 = thumboffset;
    const float thumb = static_cast<float>(thumblength);
    const float m1 = static_cast<float>(table->metrics[1]);
    pieces.Draw(2, e, t0, wc, m1);
    pieces.Draw(3, e, t0 + wc, thumb - 2.0f * wc, m1);
    pieces.Draw(2, e, t0 + thumb, -wc, m1);

    const float room = thumb - 2.0f * wc;
    const float m4 = static_cast<float>(table->metrics[4]);
    const float m5 = static_cast<float>(table->metrics[5]);
    if (room < m4)
        return;
    const float grip = std::max(std::min(room, m5), m4);
    pieces.Draw(4, e, t0 + static_cast<float>(table->metrics[2]) + (thumb - grip) / 2.0f, grip,
                m1 + static_cast<float>(table->metrics[3]));
}
