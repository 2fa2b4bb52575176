/*
 * Counts rendered frames and redraws one status line on stderr in place, at most about ten times a
 * second until the last frame. Counting goes on when drawing is off, so the totals stay right
 * without a terminal.
 */
#include "progress.h"

#include <algorithm>
#include <cstdio>

namespace ebs {

namespace {

constexpr int kBarWidth = 30;
constexpr auto kRedrawInterval = std::chrono::milliseconds(100);

}  // namespace

Progress::Progress(int total, bool toTerminal) : total_(total), toTerminal_(toTerminal) {}

double Progress::ElapsedSeconds() const {
    return std::chrono::duration<double>(Clock::now() - start_).count();
}

void Progress::FrameDone() {
    ++done_;
    if (!toTerminal_) return;
    const Clock::time_point now = Clock::now();
    // The frame that completes the total is drawn even inside the 100 ms window.
    if (now - lastDraw_ < kRedrawInterval && done_ != total_) return;
    lastDraw_ = now;
    Draw();
}

void Progress::Draw() {
    const double elapsed = ElapsedSeconds();
    const double fps = elapsed > 0.0 ? done_ / elapsed : 0.0;
    char bar[kBarWidth + 1];
    // 50 of 200 frames fill 50 * 30 / 200 = 7 cells; the cap holds when more frames come than
    // expected.
    const int filled = total_ > 0 ? std::min(kBarWidth, done_ * kBarWidth / total_) : 0;
    for (int i = 0; i < kBarWidth; ++i)
        bar[i] = i < filled ? '#' : '-';
    bar[kBarWidth] = '\0';
    if (total_ > 0) {
        const double left = fps > 0.0 ? std::max(0, total_ - done_) / fps : 0.0;
        std::fprintf(stderr, "\r[%s] %d/%d frames  %.1f fps  %.0f s left ", bar, done_, total_, fps,
                     left);
    } else {
        std::fprintf(stderr, "\r%d frames  %.1f fps ", done_, fps);
    }
    std::fflush(stderr);
}

void Progress::Finish() {
    if (!toTerminal_ || done_ == 0) return;
    Draw();
    std::fputc('\n', stderr);
}

}  // namespace ebs
