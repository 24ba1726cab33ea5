// The demo's output: frames and the contact sheet as PNG files.
#include "output.h"

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <system_error>

using namespace Vesk;
using namespace Vesk::Gfx;

namespace Demo {

namespace {

kaSmartPointer<kaImage> newImage()
{
    kaSmartPointer<kaImage> image;
    image.adopt(kaImage::instantiateFromPoolTracked(nullptr, 16, "Gfx", "demo output", __FILE__, __LINE__));
    return image;
}

} // namespace

bool DemoOutput::prepare(const std::string& folder, std::string& error)
{
    namespace fs = std::filesystem;
    _folder = folder;
    std::error_code ec;
    fs::create_directories(fs::u8path(folder), ec);
    if (!fs::is_directory(fs::u8path(folder), ec)) {
        error = "cannot make the output folder \"" + folder + "\"";
        return false;
    }
    // Writable: a file can be made in it.
    const fs::path probe = fs::u8path(folder) / ".demo-write-check";
    {
        std::ofstream file(probe, std::ios::binary);
        if (!file || !(file << "ok") || (file.close(), !file)) {
            error = "cannot write into the output folder \"" + folder + "\"";
            return false;
        }
    }
    fs::remove(probe, ec);
    // An earlier run's frames and contact sheet.
    const std::regex ours("frame_[0-9]{4,}\\.png|contact_sheet\\.png");
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::u8path(folder), ec)) {
        if (entry.is_regular_file(ec) && std::regex_match(entry.path().filename().u8string(), ours))
            fs::remove(entry.path(), ec);
    }
    return true;
}

std::string DemoOutput::framePath(int index) const
{
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04d.png", index);
    return (std::filesystem::u8path(_folder) / name).u8string();
}

std::string DemoOutput::contactSheetPath() const
{
    return (std::filesystem::u8path(_folder) / "contact_sheet.png").u8string();
}

bool DemoOutput::copyFrame(kaVisualContext* context, int destination, int width, int height)
{
    _frame = newImage();
    if (!_frame || !context->copyRenderDestinationToMemory(destination, _frame.getRaw(), 0, 0, width, height))
        return false;
    // The alpha channel holds the scene's depth-of-field factor, not coverage: the frames are opaque.
    return _frame->convert(KA_GFX_TEXTURE_FORMAT_RGB_888_24);
}

bool DemoOutput::writeFrame(int index, std::string& error)
{
    const std::string path = framePath(index);
    if (!_frame || !_frame->saveAsPNG(path.c_str())) {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    // A quarter of each side: halved twice, each time averaging 2 x 2 pixels.
    kaSmartPointer<kaImage> thumbnail = newImage();
    if (!thumbnail) {
        error = "cannot make the thumbnail of frame " + std::to_string(index);
        return false;
    }
    thumbnail->reduce(_frame.getRaw());
    thumbnail->reduce();
    _thumbnails.push_back(thumbnail);
    _frame = nullptr;
    return true;
}

bool DemoOutput::writeContactSheet(std::string& error)
{
    if (_thumbnails.empty()) return true;
    const kaImage* first = _thumbnails.front().getRaw();
    const int width = first->getWidth();
    const int height = first->getHeight();
    const int count = static_cast<int>(_thumbnails.size());
    const int columns = count < kSheetColumns ? count : kSheetColumns;
    const int rows = (count + kSheetColumns - 1) / kSheetColumns;
    kaSmartPointer<kaImage> sheet = newImage();
    if (!sheet) {
        error = "cannot make the contact sheet";
        return false;
    }
    sheet->setWidth(columns * width);
    sheet->setHeight(rows * height);
    sheet->setPixelFormat(first->getPixelFormat());
    sheet->setComponentOrder(first->getComponentOrder());
    sheet->allocateImageMemory();
    if (!sheet->getData()) {
        error = "cannot make the contact sheet";
        return false;
    }
    std::memset(sheet->getData(), 0, static_cast<size_t>(sheet->getImageSize()));
    // An image's first row is the bottom of the picture: the first row of frames goes last.
    for (int i = 0; i < count; ++i) {
        const int row = rows - 1 - i / kSheetColumns;
        if (!sheet->setSubRegion(_thumbnails[i].getRaw(), (i % kSheetColumns) * width, row * height)) {
            error = "cannot place frame " + std::to_string(i) + " on the contact sheet";
            return false;
        }
    }
    const std::string path = contactSheetPath();
    if (!sheet->saveAsPNG(path.c_str())) {
        error = "cannot write \"" + path + "\"";
        return false;
    }
    return true;
}

void DemoOutput::release()
{
    _frame = nullptr;
    _thumbnails.clear();
}

} // namespace Demo
