// SPDX-License-Identifier: GPL-3.0-or-later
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

    // Loads the first picture of a GIF file (read from the content, not the name), laid
    // on white where it is transparent. The path is used byte for byte. false when the
    // file cannot be read or decoded, or declares an unreasonably large picture.
    bool Load(const std::string& path);
    // True when no image is loaded.
    bool IsNull() const;
    // Writes the loaded image as a JPEG file. false (and no file) when there is no image
    // or the file cannot be written.
    bool SaveJpeg(const std::string& path) const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_pImpl;
};
