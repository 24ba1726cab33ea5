#ifndef VESK_DEMO_OUTPUT_H
#define VESK_DEMO_OUTPUT_H

// The demo's output: each frame copied from the window's render destination into an image through the
// visual context and written as frame_NNNN.png (RGB, opaque), and at the end contact_sheet.png.
//
// The contact sheet: the frames scaled down to a quarter of their size (each side halved twice,
// averaging), six to a row, each over a label strip (kLabelHeight pixels, white on black in a small
// bitmap font, label_font.h) with its number and focus distance ("12 FOCUS 9.6 M"). The first frame drawn
// without the post effects leads them, labelled "0 NO EFFECTS", beside the same frame with them: the
// difference the effects make at a glance.
//
// The files of a run appear together or not at all. prepare makes the output folder when it is missing,
// checks that it can be written and makes the staging folder .demo-partial in it; the frames and the sheet
// are written there, and commit moves them into the output folder in place of an earlier run's frames and
// sheet (so the folder holds one run's frames only). A run that ends before commit, failed or interrupted,
// leaves the output folder as it was: release, and the destructor, remove the staging folder with what it
// holds, and the output folder too when the run made it.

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
    // The height of a tile's label strip: the font's 7 rows with a row of space above and below.
    static constexpr int kLabelHeight = 9;

    DemoOutput();
    ~DemoOutput();

    bool prepare(const std::string& folder, std::string& error);
    // Copies the frame (width x height) from the render destination into an image, without its alpha,
    // while it is drawn, before endDraw shows it: the frame with the post effects (effects true) or the
    // same frame drawn without them.
    bool copyFrame(Vesk::Gfx::kaVisualContext* context, int destination, int width, int height, bool effects);
    // Writes the frame copied with the effects as frame_NNNN.png (staged) and keeps its thumbnail and label
    // for the contact sheet; for frame 0 also the thumbnail of its copy without the effects.
    bool writeFrame(int index, float focusDistance, std::string& error);
    bool writeContactSheet(std::string& error);
    // Moves the staged files into the output folder; false with the error when one cannot be moved (those
    // moved already are removed again: no part of the run stays).
    bool commit(std::string& error);
    // Lets every image go and removes the staging folder (nothing of an uncommitted run stays).
    void release();

private:
    std::string stagedPath(const std::string& name) const;

    std::string _folder;
    std::string _staging;
    Vesk::kaSmartPointer<Vesk::Gfx::kaImage> _frame;
    Vesk::kaSmartPointer<Vesk::Gfx::kaImage> _plainFrame;
    struct Tile {
        Vesk::kaSmartPointer<Vesk::Gfx::kaImage> thumbnail;
        std::string label;
    };
    // The frame without the effects first, then the frames.
    std::vector<Tile> _tiles;
    // The staged files, in the order they are moved.
    std::vector<std::string> _written;
    // The folders prepare made (the output folder and those above it that were missing), the outermost
    // first; removed by release when still empty, until a commit keeps them.
    std::vector<std::string> _made;
};

} // namespace Demo

#endif
