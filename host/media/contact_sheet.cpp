/*
 * Builds a labelled grid of sampled frames in memory. Plan must come first: it fixes the cell
 * count, the cell size and the sheet that the later calls use. Wants and Add both ask CellOf where
 * a frame belongs, so a caller can skip preparing frames that would be dropped. Write then saves
 * the sheet, with background left where no frame came.
 */
#include "media/contact_sheet.h"

#include <algorithm>
#include <cstdio>

#include "media/image_io.h"

namespace ebs {

namespace {

constexpr int kMaxCells = 12;
constexpr int kMaxColumns = 4;
constexpr uint32_t kMaxCellWidth = 320;
constexpr int kGap = 8;
constexpr int kLabelScale = 2;
constexpr Colour kBackground{24, 24, 28};
constexpr Colour kLabelBox{0, 0, 0};
constexpr Colour kLabelText{255, 255, 255};

}  // namespace

void ContactSheet::Plan(uint32_t frameWidth, uint32_t frameHeight, int totalFrames) {
    frameWidth_ = frameWidth;
    frameHeight_ = frameHeight;
    totalFrames_ = totalFrames;
    cells_ = totalFrames > 0 ? std::min(totalFrames, kMaxCells) : kMaxCells;
    // Five frames give 4 columns and (5 + 3) / 4 = 2 rows.
    columns_ = std::min(cells_, kMaxColumns);
    const int rows = (cells_ + columns_ - 1) / columns_;
    // Frames are never enlarged, and the height follows the aspect ratio but stays at least 1:
    // 1920x1080 gives 320x180.
    cell_.Allocate(std::min(frameWidth, kMaxCellWidth),
                   std::max(1u, std::min(frameWidth, kMaxCellWidth) * frameHeight / frameWidth));
    sheet_.Allocate(columns_ * (cell_.width + kGap) + kGap, rows * (cell_.height + kGap) + kGap);
    FillRect(&sheet_, 0, 0, static_cast<int>(sheet_.width), static_cast<int>(sheet_.height),
             kBackground);
}

// Cell c shows frame 1 + round(c * (total - 1) / (cells - 1)): the first and the last frame
// and the rest evenly between.
int ContactSheet::CellOf(int frame) const {
    if (totalFrames_ <= 0) {
        // With the stride of 30, frames 1, 31, 61 and so on take cells 0, 1, 2.
        const int cell = (frame - 1) / kUnknownStride;
        return (frame - 1) % kUnknownStride == 0 && cell < cells_ ? cell : -1;
    }
    for (int c = 0; c < cells_; ++c) {
        // Rounds in integers by adding half the divisor: for 20 frames in 12 cells, cell 1 is 1 +
        // (38 + 11) / 22 = frame 3.
        const int wanted =
            cells_ == 1 ? 1 : 1 + (2 * c * (totalFrames_ - 1) + (cells_ - 1)) / (2 * (cells_ - 1));
        if (wanted == frame) return c;
    }
    return -1;
}

bool ContactSheet::Wants(int frame) const {
    return CellOf(frame) >= 0;
}

void ContactSheet::Add(int frame, const uint8_t* rgba) {
    const int c = CellOf(frame);
    if (c < 0) return;
    // cell_ is scratch space, overwritten for each frame.
    ScaleImage(rgba, frameWidth_, frameHeight_, &cell_);
    char label[16];
    std::snprintf(label, sizeof label, "%d", frame);
    const int pad = 2 * kLabelScale;
    FillRect(&cell_, 0, 0, TextWidth(label, kLabelScale) + 2 * pad,
             TextHeight(kLabelScale) + 2 * pad, kLabelBox, 0.7f);
    DrawText(&cell_, pad, pad, kLabelScale, label, kLabelText);

    // For 320x180 cells, cell 5 is column 1 of row 1, at left 336 and top 196.
    const uint32_t left = kGap + (c % columns_) * (cell_.width + kGap);
    const uint32_t top = kGap + (c / columns_) * (cell_.height + kGap);
    for (uint32_t y = 0; y < cell_.height; ++y) {
        std::copy_n(cell_.Pixel(0, y), size_t{cell_.width} * 4, sheet_.Pixel(left, top + y));
    }
}

bool ContactSheet::Write(const std::string& path, const std::string& finalName,
                         std::string* error) const {
    return WriteImage(path, finalName, sheet_, error);
}

}  // namespace ebs
