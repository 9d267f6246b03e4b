// Fitting a 4000 × 3000 JPEG photo to the size sent with a message (1268 × 951, written again at
// quality 0.8) against scaling the already decoded picture with QImage::scaled and encoding it
// as JPEG alone (within 1.5x): the fitting reads the bytes, decodes, scales and encodes, and the
// decoder's own scaling is what keeps it near the baseline that skips decoding. QImage::scaled
// spreads a smooth scaling over the machine's cores and decoding cannot be spread, so the ratio
// falls as the cores grow: DecodeAtAnEighth shows the part of it no fitting can avoid.
#include "BenchRatio.h"

#include "Transcript/Model/PhotoAttachment.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QImageReader>
#include <QImageWriter>
#include <QMimeDatabase>
#include <QPainter>

namespace vorlix {
namespace {

// Smooth shading with a sensor's faint noise, so the encoder has a photo's work to do rather than
// a flat fill's: at quality 0.9 it is about the size of a 12-megapixel phone photo.
QImage photo()
{
    QImage image(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int noise = ((x * 7919) ^ (y * 104729)) & 0x07;
            line[x] = qRgb((x / 16 + noise) & 0xFF, (y / 12 + noise) & 0xFF, ((x + y) / 28 + noise) & 0xFF);
        }
    }
    return image;
}

const QImage& decodedPhoto()
{
    static const QImage image = photo();
    return image;
}

const Data& encodedPhoto()
{
    static const Data bytes = [] {
        QByteArray raw;
        QBuffer buffer(&raw);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(90);
        writer.write(decodedPhoto());
        return Data(raw.begin(), raw.end());
    }();
    return bytes;
}

void Baseline_ScaleAndEncode(benchmark::State& state)
{
    const QImage& image = decodedPhoto();
    for (auto _ : state) {
        const QImage scaled = image.scaled(1268, 951, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray raw;
        QBuffer buffer(&raw);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(80);
        writer.write(scaled);
        benchmark::DoNotOptimize(raw.size());
    }
}

// The same with the photo decoded from its bytes first, as the fitting must.
void Baseline_DecodeScaleAndEncode(benchmark::State& state)
{
    const Data& bytes = encodedPhoto();
    for (auto _ : state) {
        QImage image;
        image.loadFromData(bytes.data(), static_cast<int>(bytes.size()));
        const QImage scaled = image.scaled(1268, 951, Qt::KeepAspectRatio, Qt::SmoothTransformation);
        QByteArray raw;
        QBuffer buffer(&raw);
        buffer.open(QIODevice::WriteOnly);
        QImageWriter writer(&buffer, "jpeg");
        writer.setQuality(80);
        writer.write(scaled);
        benchmark::DoNotOptimize(raw.size());
    }
}

// The least any fitting of the photo's bytes can cost: reading it at an eighth of its size, where
// the decoder skips nearly all of its inverse transforms but must still unpack every coefficient.
void DecodeAtAnEighth(benchmark::State& state)
{
    const Data& bytes = encodedPhoto();
    for (auto _ : state) {
        QByteArray raw = QByteArray::fromRawData(reinterpret_cast<const char*>(bytes.data()), static_cast<qsizetype>(bytes.size()));
        QBuffer input(&raw);
        input.open(QIODevice::ReadOnly);
        QImageReader reader(&input);
        reader.setScaledSize(QSize(500, 375));
        const QImage image = reader.read();
        if (image.isNull())
            state.SkipWithError("the photo did not decode");
        benchmark::DoNotOptimize(image.constBits());
    }
}

void ReencodedData(benchmark::State& state)
{
    const Data& bytes = encodedPhoto();
    const QMimeType jpeg = QMimeDatabase().mimeTypeForName(QStringLiteral("image/jpeg"));
    for (auto _ : state) {
        const Data fitted = PhotoAttachment::reencodedData(bytes, jpeg);
        if (fitted.size() == bytes.size())
            state.SkipWithError("the photo was not fitted");
        benchmark::DoNotOptimize(fitted.data());
    }
    state.counters["photo_bytes"] = static_cast<double>(bytes.size());
}

} // namespace
} // namespace vorlix

BENCHMARK(vorlix::Baseline_ScaleAndEncode)->Name("Baseline_ScaleAndEncode")->Unit(benchmark::kMillisecond);
BENCHMARK(vorlix::Baseline_DecodeScaleAndEncode)->Name("Baseline_DecodeScaleAndEncode")->Unit(benchmark::kMillisecond);
BENCHMARK(vorlix::DecodeAtAnEighth)->Name("DecodeAtAnEighth")->Unit(benchmark::kMillisecond);
BENCHMARK(vorlix::ReencodedData)->Name("ReencodedData")->Unit(benchmark::kMillisecond);
VORLIX_BENCH_RATIO("DecodeAtAnEighth", "Baseline_ScaleAndEncode");
VORLIX_BENCH_RATIO("ReencodedData", "Baseline_DecodeScaleAndEncode");
// Within 1.5x of the baseline: at least two thirds of its speed.
VORLIX_BENCH_RATIO_TARGET("ReencodedData", "Baseline_ScaleAndEncode", 1 / 1.5);

int main(int argc, char** argv)
{
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);
    return vorlix::bench::runBenchmarks(argc, argv);
}
