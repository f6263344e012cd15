// The image layer on QImage. Only QtGui's image classes are used: no application object
// is needed, and the GIF and JPEG codecs come from Qt's image format plugins.
#include "pipeline/ImageLayer.h"

#include <QBuffer>
#include <QByteArray>
#include <QImage>

#include <fstream>
#include <iterator>

namespace {

// Image files larger than this are not read at all; Qt's own allocation limit guards the
// decoded size.
const std::streamoff kMaxImageFileBytes = 256 * 1024 * 1024;

bool ReadFileBytes(const std::string& path, QByteArray& bytes) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    std::streamoff size = in.tellg();
    if (size < 0 || size > kMaxImageFileBytes) return false;
    bytes.resize(static_cast<qsizetype>(size));
    in.seekg(0);
    return static_cast<bool>(in.read(bytes.data(), size));
}

// JPEG has no transparency: lay the image over a white page instead of letting
// transparent pixels turn to whatever colour they happen to hold.
QImage OverWhite(const QImage& image) {
    if (!image.hasAlphaChannel()) return image;
    QImage source = image.convertToFormat(QImage::Format_ARGB32);
    QImage flat(source.size(), QImage::Format_RGB32);
    for (int y = 0; y < source.height(); ++y) {
        const QRgb* in = reinterpret_cast<const QRgb*>(source.constScanLine(y));
        QRgb* out = reinterpret_cast<QRgb*>(flat.scanLine(y));
        for (int x = 0; x < source.width(); ++x) {
            int a = qAlpha(in[x]);
            auto blend = [a](int c) { return (c * a + 255 * (255 - a) + 127) / 255; };
            out[x] = qRgb(blend(qRed(in[x])), blend(qGreen(in[x])), blend(qBlue(in[x])));
        }
    }
    return flat;
}

}  // namespace

struct ImageFile::Impl {
    QImage image;
};

ImageFile::ImageFile() : m_pImpl(std::make_unique<Impl>()) {}
ImageFile::~ImageFile() = default;

bool ImageFile::Load(const std::string& path) {
    m_pImpl->image = QImage();
    QByteArray bytes;
    if (!ReadFileBytes(path, bytes)) return false;
    return m_pImpl->image.loadFromData(bytes);
}

bool ImageFile::IsNull() const { return m_pImpl->image.isNull(); }

bool ImageFile::SaveJpeg(const std::string& path) const {
    if (m_pImpl->image.isNull()) return false;
    QByteArray encoded;
    QBuffer buffer(&encoded);
    buffer.open(QIODevice::WriteOnly);
    if (!OverWhite(m_pImpl->image).save(&buffer, "JPEG")) return false;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(encoded.constData(), encoded.size());
    return static_cast<bool>(out.flush());
}
