#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace vorlix {

// The watch-face store of a watch simulator, below its data folder, on disk: finds the selected
// face's document and replaces the unedited big-numerals default face with the system's own
// multicolour digital face. The caller restarts the face daemon after a replacement.
struct WatchOverrides {
    WatchOverrides() = delete;

    // A face document is small; a larger one is not read.
    static constexpr std::size_t faceDocumentLimit = 1024 * 1024;

    // The selected face's "face.json": the face named by the store's selection when it has
    // one, else the only face of the library that has one. Never fails.
    static std::optional<std::filesystem::path> selectedFaceFile(const std::filesystem::path& dataDirectory);
    // "face.json" inside one face folder, when it exists.
    static std::optional<std::filesystem::path> faceFile(const std::filesystem::path& faceFolder);
    // Whether the bytes are the big-numerals digital face as the system first makes it.
    static bool isUneditedDefaultFace(std::string_view document);
    // The replacement document, compact JSON of a fixed text.
    static std::string_view defaultFaceDocument();
    // True when the selected face was that default and has been replaced; throws the file's error
    // when the document cannot be read or written.
    static bool applyDefaultFace(const std::filesystem::path& dataDirectory);

    // Reads a face document within the limit; throws std::system_error when it cannot.
    static std::string readFaceDocument(const std::filesystem::path& file);
};

} // namespace vorlix
