// The demo's output: frames and the contact sheet as PNG files.
#include "output.h"

#include "label_font.h"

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

DemoOutput::DemoOutput() {}

DemoOutput::~DemoOutput()
{
    release();
}

bool DemoOutput::prepare(const std::string& folder, std::string& error)
{
    namespace fs = std::filesystem;
    release();
    _folder = folder;
    std::error_code ec;
    // The folders this run makes, the outermost first: a run that ends without its files takes them away
    // again.
    for (fs::path path = fs::u8path(folder); !path.empty() && !fs::exists(path, ec); path = path.parent_path()) {
        _made.insert(_made.begin(), path.u8string());
        if (path == path.parent_path()) break;
    }
    fs::create_directories(fs::u8path(folder), ec);
    if (!fs::is_directory(fs::u8path(folder), ec)) {
        error = "cannot make the output folder \"" + folder + "\"";
        return false;
    }
    // The staging folder, new (a run that was killed may have left one), and writable: a file can be made in it.
    const fs::path staging = fs::u8path(folder) / ".demo-partial";
    fs::remove_all(staging, ec);
    fs::create_directory(staging, ec);
    _staging = staging.u8string();
    const fs::path probe = staging / "write-check";
    {
        std::ofstream file(probe, std::ios::binary);
        if (!file || !(file << "ok") || (file.close(), !file)) {
            error = "cannot write into the output folder \"" + folder + "\"";
            return false;
        }
    }
    fs::remove(probe, ec);
    return true;
}

std::string DemoOutput::stagedPath(const std::string& name) const
{
    return (std::filesystem::u8path(_staging) / name).u8string();
}

bool DemoOutput::copyFrame(kaVisualContext* context, int destination, int width, int height, bool effects)
{
    kaSmartPointer<kaImage>& frame = effects ? _frame : _plainFrame;
    frame = newImage();
    if (!frame || !context->copyRenderDestinationToMemory(destination, frame.getRaw(), 0, 0, width, height))
        return false;
    // The alpha channel holds the scene's depth-of-field factor, not coverage: the frames are opaque.
    return frame->convert(KA_GFX_TEXTURE_FORMAT_RGB_888_24);
}

namespace {

// A quarter of each side: halved twice, each time averaging 2 x 2 pixels.
kaSmartPointer<kaImage> thumbnailOf(kaImage* frame)
{
    kaSmartPointer<kaImage> thumbnail = newImage();
    if (!thumbnail) return thumbnail;
    thumbnail->reduce(frame);
    thumbnail->reduce();
    return thumbnail;
}

} // namespace

bool DemoOutput::writeFrame(int index, float focusDistance, std::string& error)
{
    char name[32];
    std::snprintf(name, sizeof(name), "frame_%04d.png", index);
    if (!_frame || !_frame->saveAsPNG(stagedPath(name).c_str())) {
        error = std::string("cannot write ") + name + " into \"" + _folder + "\"";
        return false;
    }
    _written.push_back(name);
    if (index == 0 && _plainFrame) _tiles.push_back(Tile{thumbnailOf(_plainFrame.getRaw()), "0 NO EFFECTS"});
    char label[64];
    std::snprintf(label, sizeof(label), "%d FOCUS %.1f M", index, focusDistance);
    _tiles.push_back(Tile{thumbnailOf(_frame.getRaw()), label});
    if (!_tiles.back().thumbnail || (index == 0 && _plainFrame && !_tiles.front().thumbnail)) {
        error = "cannot make the thumbnail of frame " + std::to_string(index);
        return false;
    }
    _frame = nullptr;
    _plainFrame = nullptr;
    return true;
}

bool DemoOutput::writeContactSheet(std::string& error)
{
    if (_tiles.empty()) return true;
    const kaImage* first = _tiles.front().thumbnail.getRaw();
    const int width = first->getWidth();
    const int height = first->getHeight();
    const int cellHeight = height + kLabelHeight;
    const int count = static_cast<int>(_tiles.size());
    const int columns = count < kSheetColumns ? count : kSheetColumns;
    const int rows = (count + kSheetColumns - 1) / kSheetColumns;
    kaSmartPointer<kaImage> sheet = newImage();
    if (!sheet) {
        error = "cannot make the contact sheet";
        return false;
    }
    sheet->setWidth(columns * width);
    sheet->setHeight(rows * cellHeight);
    sheet->setPixelFormat(first->getPixelFormat());
    sheet->setComponentOrder(first->getComponentOrder());
    sheet->allocateImageMemory();
    if (!sheet->getData()) {
        error = "cannot make the contact sheet";
        return false;
    }
    std::memset(sheet->getData(), 0, static_cast<size_t>(sheet->getImageSize()));
    const int sheetHeight = rows * cellHeight;
    for (int i = 0; i < count; ++i) {
        // Rows of the sheet counted from its top; an image's first row is the bottom of the picture.
        const int left = (i % kSheetColumns) * width;
        const int top = (i / kSheetColumns) * cellHeight;
        if (!sheet->setSubRegion(_tiles[i].thumbnail.getRaw(), left, sheetHeight - top - height)) {
            error = "cannot place frame " + std::to_string(i) + " on the contact sheet";
            return false;
        }
        // The label, white on the black strip below the thumbnail, a pixel in from its left and cut at its
        // right edge.
        const std::string& label = _tiles[i].label;
        for (int y = 0; y < kGlyphHeight; ++y) {
            unsigned char* row = sheet->getData() +
                static_cast<size_t>(sheetHeight - 1 - (top + height + 1 + y)) *
                    static_cast<size_t>(sheet->getBytesPerRow());
            for (int x = 0; x + 1 < width && x < textWidth(label); ++x) {
                if (textInk(label, x, y)) std::memset(row + (left + 1 + x) * 3, 255, 3);
            }
        }
    }
    if (!sheet->saveAsPNG(stagedPath("contact_sheet.png").c_str())) {
        error = "cannot write contact_sheet.png into \"" + _folder + "\"";
        return false;
    }
    _written.push_back("contact_sheet.png");
    return true;
}

bool DemoOutput::commit(std::string& error)
{
    namespace fs = std::filesystem;
    std::error_code ec;
    // An earlier run's frames and contact sheet go first, so that the folder holds this run's only.
    const std::regex ours("frame_[0-9]{4,}\\.png|contact_sheet\\.png");
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::u8path(_folder), ec)) {
        if (entry.is_regular_file(ec) && std::regex_match(entry.path().filename().u8string(), ours))
            fs::remove(entry.path(), ec);
    }
    for (size_t i = 0; i < _written.size(); ++i) {
        fs::rename(fs::u8path(stagedPath(_written[i])), fs::u8path(_folder) / _written[i], ec);
        if (ec) {
            error = "cannot move " + _written[i] + " into \"" + _folder + "\"";
            for (size_t j = 0; j < i; ++j) fs::remove(fs::u8path(_folder) / _written[j], ec);
            release();
            return false;
        }
    }
    _written.clear();
    _made.clear();
    release();
    return true;
}

void DemoOutput::release()
{
    _frame = nullptr;
    _plainFrame = nullptr;
    _tiles.clear();
    _written.clear();
    std::error_code ec;
    if (!_staging.empty()) {
        std::filesystem::remove_all(std::filesystem::u8path(_staging), ec);
        _staging.clear();
    }
    // Only while empty: what else was put there since stays, and so does the folder.
    for (auto folder = _made.rbegin(); folder != _made.rend(); ++folder)
        std::filesystem::remove(std::filesystem::u8path(*folder), ec);
    _made.clear();
}

} // namespace Demo
