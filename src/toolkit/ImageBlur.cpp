#include "toolkit/ImageBlur.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace tavlora {

namespace {

// One box pass over each of `count` lines of `length` values: line c starts at values[c * stride] and
// steps by `step`. Each value becomes the rounded mean of the 2k+1 values around it as they were before
// the pass, those past either end counting as zero.
void boxPass(std::vector<int>& values, int count, int length, qsizetype step, qsizetype stride, int k,
             std::vector<int>& line)
{
    const int width = 2 * k + 1;
    for (int c = 0; c < count; ++c) {
        int* base = values.data() + c * stride;
        for (int i = 0; i < length; ++i)
            line[size_t(i)] = base[i * step];
        int sum = 0;
        for (int i = 0; i < std::min(k, length); ++i)
            sum += line[size_t(i)];
        for (int i = 0; i < length; ++i) {
            if (i + k < length)
                sum += line[size_t(i + k)];
            base[i * step] = (sum + width / 2) / width;
            if (i - k >= 0)
                sum -= line[size_t(i - k)];
        }
    }
}

} // namespace

int boxBlurHalfWidth(double sigma)
{
    if (!(sigma > 0) || !std::isfinite(sigma))
        return 0;
    return std::max(0, int(std::lround((std::sqrt(1 + 4 * sigma * sigma) - 1) / 2)));
}

void blurBlackAlpha(QImage& image, double sigma)
{
    const int k = boxBlurHalfWidth(sigma);
    if (k <= 0 || image.isNull())
        return;
    if (image.format() != QImage::Format_ARGB32_Premultiplied)
        image.convertTo(QImage::Format_ARGB32_Premultiplied);
    const int w = image.width(), h = image.height();
    std::vector<int> alpha(size_t(w) * size_t(h));
    for (int y = 0; y < h; ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < w; ++x)
            alpha[size_t(y) * size_t(w) + size_t(x)] = qAlpha(row[x]);
    }
    std::vector<int> line(size_t(std::max(w, h)));
    for (int round = 0; round < 3; ++round) {
        boxPass(alpha, h, w, 1, w, k, line); // rows
        boxPass(alpha, w, h, w, 1, k, line); // columns
    }
    // A mean of alphas is an alpha, so every value still fits its byte; black premultiplied is alpha alone.
    for (int y = 0; y < h; ++y) {
        QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < w; ++x)
            row[x] = qRgba(0, 0, 0, alpha[size_t(y) * size_t(w) + size_t(x)]);
    }
}

} // namespace tavlora
