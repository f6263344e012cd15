#pragma once
// The image layer of the HTML fix-up: load an image file, save it as JPEG. Its interface
// knows nothing of the image library behind it.
#include <memory>
#include <string>

class ImageFile {
public:
    ImageFile();
    ~ImageFile();
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    // Loads a GIF, PNG, JPEG or BMP file (the format is read from the content, not the
    // name). The path is used byte for byte. false when the file cannot be read or decoded.
    bool Load(const std::string& path);
    // True when no image is loaded.
    bool IsNull() const;
    // Writes the loaded image as a JPEG file (the encoder's default quality); transparent
    // parts are laid over white. false when there is no image or the file cannot be written.
    bool SaveJpeg(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
