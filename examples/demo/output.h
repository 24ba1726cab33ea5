#ifndef VESK_DEMO_OUTPUT_H
#define VESK_DEMO_OUTPUT_H

// The demo's output: each frame copied from the window's render destination into an image through the
// visual context and written as frame_NNNN.png (RGB, opaque), and at the end contact_sheet.png, the frames scaled
// down to a quarter of their size (each side halved twice, averaging) and laid out six to a row.
//
// prepare makes the output folder when it is missing, checks that it can be written and removes the
// frames and contact sheet an earlier run left there (so the folder holds one run's frames only).

#include <kaGfx/kaImage.h>
#include <kaGfx/kaVisualContext.h>

#include <basken/kaSmartPointer.h>

#include <string>
#include <vector>

namespace Demo {

class DemoOutput {
public:
    // Frames a row of the contact sheet.
    static constexpr int kSheetColumns = 6;

    bool prepare(const std::string& folder, std::string& error);
    // Copies the frame (width x height) from the render destination into the frame image, without its
    // alpha: while the frame is drawn, before endDraw shows it.
    bool copyFrame(Vesk::Gfx::kaVisualContext* context, int destination, int width, int height);
    // Writes the copied frame as frame_NNNN.png and keeps its thumbnail for the contact sheet.
    bool writeFrame(int index, std::string& error);
    bool writeContactSheet(std::string& error);
    // The files' paths.
    std::string framePath(int index) const;
    std::string contactSheetPath() const;
    // Lets every image go.
    void release();

private:
    std::string _folder;
    Vesk::kaSmartPointer<Vesk::Gfx::kaImage> _frame;
    std::vector<Vesk::kaSmartPointer<Vesk::Gfx::kaImage>> _thumbnails;
};

} // namespace Demo

#endif
