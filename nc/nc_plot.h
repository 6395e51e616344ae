// Plotter files (".HPG") turned into NC text for display.
//
// A plotter file holds one command a line, named by its first two letters,
// with blank-separated numbers in plotter units (1/100 mm):
//   MG sx sy                 scale: sx/10000, sy/10000 (both start at 1)
//   MO x y                   pen up (Z50) and move
//   DR x y                   draw; each draw lies 1 mm above the one before,
//                            starting at Z0, so that strokes stay apart
//   CI x0 y0 cx cy x1 y1 d   arc from (x0, y0) around (cx, cy) to (x1, y1),
//                            d 1 clockwise (G02), 0 counter-clockwise (G03)
// Other lines are ignored, and so is a command whose numbers cannot all be
// read (or an arc whose direction is neither 0 nor 1): nothing is guessed.
#pragma once

#include <string>
#include <string_view>

namespace tarvik {

// The NC text of a plotter file: a "%" line, the converted moves with
// coordinates written "%.2f" (without the locale), a closing "%" line; lines
// end in LF. Ready for KtNCData::LoadTextBytes and the reading, which takes
// the plot with tool diameter 10.
std::string PlotFileToNcText(std::string_view bytes);

}  // namespace tarvik
