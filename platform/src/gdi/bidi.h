// The visual order of one line of mixed left-to-right and right-to-left
// text, by a reduced form of the Unicode bidirectional algorithm: one
// paragraph level, no explicit embeddings; letters of Hebrew and Arabic are
// strong right-to-left, other letters strong left-to-right, European digits
// become Arabic numbers after right-to-left text (rule W2) and left-to-right
// ones after left-to-right text (W7); neutrals between two equal directions
// take it, others the paragraph's (N1, N2); levels follow I1 and I2 and runs
// are reversed from the highest level down (L2); brackets at odd levels are
// mirrored (L4). Text without right-to-left letters in a left-to-right
// paragraph keeps its order.
#pragma once

#include <string>
#include <vector>

namespace vast::platform {

struct VisualChar {
    size_t index; // in the logical text
    char16_t ch;  // the character to draw (a mirrored bracket in a right-to-left run)
};

std::vector<VisualChar> VisualOrder(const std::u16string& text, bool rightToLeft);

} // namespace vast::platform
